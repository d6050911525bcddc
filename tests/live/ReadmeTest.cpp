// The README's "Use it in SuperCollider" section against a live server:
// its shell lines install into a folder of the test's own, a fresh scsynth
// loads the installed Vorbel.so, and sclang (headless) runs the section's
// code against it; the sine it sends must reach the server's output.
#include "LevelSynthDefs.h"
#include "LiveServer.h"
#include "ReadmeBlocks.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using namespace std::chrono_literals;
using namespace vorbel::live;

namespace {
const char* const kSection = "Use it in SuperCollider";

std::vector<std::string> words(const std::string& line)
{
    std::istringstream in(line);
    std::vector<std::string> out;
    for (std::string word; in >> word;) out.push_back(word);
    return out;
}
} // namespace

TEST(LiveReadme, SuperColliderSectionPlaysInALiveServer)
{
    const std::string readme = std::string(VORBEL_SOURCE_DIR) + "/README.md";
    const auto shell = vorbel::testsupport::readmeBlocks(readme, kSection, "sh");
    const auto code = vorbel::testsupport::readmeBlocks(readme, kSection, "supercollider");
    ASSERT_EQ(shell.size(), 1u);
    ASSERT_EQ(code.size(), 1u);

    // "build" is this build; what it installs lands under the test's folder.
    vorbel::scclient::TempDir dir("vorbel-live-readme");
    std::filesystem::create_directory_symlink(VORBEL_BUILD_DIR, dir.file("build"));
    const std::string root = dir.file("root");
    std::istringstream lines(shell[0]);
    for (std::string line; std::getline(lines, line);) {
        if (words(line).empty()) continue;
        ChildProcess step(words(line), {"DESTDIR=" + root}, dir.path());
        ASSERT_TRUE(step.waitForExit(120s)) << line;
        ASSERT_EQ(step.status(), 0) << line << "\n" << step.transcript();
    }
    const std::string installed = root + VORBEL_EXTENSIONS_DIR;

    LiveServer::Options options;
    options.plugin = installed + "/Vorbel.so";
    LiveServer server(options);
    // Its output's amplitude on control bus 0, after every synth sclang makes.
    server.loadSynthDef(levelSynthDefs());
    vorbel::scclient::OscMessage monitor("/s_new");
    monitor.add(kOutputLevelDef).add(900).add(1).add(0).add("bus").add(0);
    server.osc().send(monitor);

    // sclang is told of the running server; the section runs once sclang
    // has seen it answer, as a user's would after booting.
    std::ofstream(dir.file("section.scd")) << code[0];
    std::ofstream(dir.file("sclang_conf.yaml"))
        << "includePaths:\n  - " << installed << "\nexcludePaths: []\npostInlineWarnings: false\n";
    std::ofstream(dir.file("main.scd"))
        << "s = Server.remote(\\live, NetAddr(\"127.0.0.1\", " << server.port() << "));\n"
        << "Server.default = s;\n"
        << "fork { while { s.serverRunning.not } { 0.05.wait }; File.readAllString(\""
        << dir.file("section.scd") << "\").interpret };\n";
    std::filesystem::create_directories(dir.file("home"));
    std::vector<std::string> env = {"HOME=" + dir.file("home"), "QT_QPA_PLATFORM=offscreen"};
    if (geteuid() == 0) env.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    ChildProcess sclang({"sclang", "-l", dir.file("sclang_conf.yaml"), dir.file("main.scd")}, env,
                        VORBEL_SOURCE_DIR);

    // examples/sine.ll plays at a fifth of full scale.
    float level = 0;
    const auto failed = [&] { return server.countLines("FAILURE IN SERVER /u_cmd failed") > 0; };
    for (auto end = Clock::now() + 30s; Clock::now() < end && level < 0.1f && !failed();) {
        level = server.controlBus(0).value_or(0);
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_GT(level, 0.1f) << "sclang:\n" << sclang.transcript() << "scsynth:\n"
                           << server.scsynth().transcript();
    EXPECT_LT(level, 0.21f);
    sclang.stop();
    for (const std::string& line : server.scsynth().lines())
        EXPECT_EQ(line.find("FAILURE"), std::string::npos) << line;
}
