// The storm with this build's Vorbel.so (AddressSanitizer and
// UndefinedBehaviorSanitizer) inside the stock scsynth, the sanitizers'
// runtimes preloaded.
#include "LiveServer.h"
#include "Storm.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace vorbel::live;

TEST(LiveAsan, StormInsideScsynthGivesNoReport)
{
    LiveServer::Options options;
    options.plugin = VORBEL_PLUGIN_PATH;
    options.extraEnv = {"LD_PRELOAD=" VORBEL_SANITIZER_RUNTIMES,
                        // scsynth and LLVM keep memory to the end on purpose.
                        "ASAN_OPTIONS=detect_leaks=0", "UBSAN_OPTIONS=print_stacktrace=1"};
    LiveServer server(options);
    ASSERT_EQ(server.countLines("hooray for LLVM"), 1u) << server.scsynth().transcript();
    std::ifstream maps("/proc/" + std::to_string(server.scsynth().pid()) + "/maps");
    const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
    ASSERT_NE(mapped.find("libasan"), std::string::npos) << "the runtime is not in scsynth";
    runStorm(server);
    server.quit(); // reports made at exit count too
    ASSERT_FALSE(server.scsynth().running());
    for (const std::string& line : server.scsynth().lines()) {
        EXPECT_EQ(line.find("AddressSanitizer"), std::string::npos) << server.scsynth().transcript();
        EXPECT_EQ(line.find("runtime error:"), std::string::npos) << server.scsynth().transcript();
    }
}
