// Loading plug-in shared objects, and what happens when the file is not one.
#include "StandInHost.h"
#include "TestFiles.h"

#include <gtest/gtest.h>

using namespace vorbel::host;

namespace {

class PluginLoading : public ScratchDir {};

TEST_F(PluginLoading, FailsClearlyNamingTheFile) {
    struct Case {
        const char* what;
        std::string file;
        const char* says;
    };
    // The rows fail at different stages: no file, a path that is no regular file, a file the
    // loader rejects, and an object that loads but has no entry function.
    const Case cases[] = {
        {"missing", path("absent.so"), "No such file"},
        {"directory", dir.string(), "not a regular file"},
        {"not a shared object", write("text.so", "just some text\n"), "cannot load"},
        {"no load entry", NO_ENTRY_PLUGIN, "no 'load' entry"},
    };
    for (const Case& c : cases) {
        // A fresh host for each row, so the check for no define calls cannot be affected by an
        // earlier row.
        StandInHost host;
        LoadResult result = host.loadPlugin(c.file);
        EXPECT_FALSE(result) << c.what;
        EXPECT_NE(result.message.find(c.file), std::string::npos)
            << c.what << ": " << result.message;
        EXPECT_NE(result.message.find(c.says), std::string::npos)
            << c.what << ": " << result.message;
        EXPECT_TRUE(host.defineCalls().empty());
    }
}

TEST_F(PluginLoading, CallsLoadOnceAndKeepsWhatItDefines) {
    StandInHost host;
    ::testing::internal::CaptureStdout();
    LoadResult result = host.loadPlugin(CLI_TEST_PLUGIN);
    // Ends the capture before any assertion can leave the test, as googletest allows only one
    // stdout capture at a time.
    std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_TRUE(result) << result.message;
    EXPECT_EQ(printed, "cli test plug-in loaded\n");

    auto calls = host.defineCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].unitName, "Vorbel");
    // The value of kUnitFlagInputsApartFromOutputs, which the plug-in passes to defineUnit.
    EXPECT_EQ(calls[0].flags, 1u);
    ASSERT_EQ(host.units().size(), 1u);
    EXPECT_EQ(host.units()[0].ctor, calls[0].ctor);

    // The plug-in registers "newir" in its unit constructor, not in load, so the command is only
    // listed once a unit has been made.
    Unit* unit = host.makeUnit("Vorbel");
    ASSERT_NE(unit, nullptr);
    ASSERT_EQ(host.unitCommands().size(), 1u);
    EXPECT_EQ(host.unitCommands()[0].commandName, "newir");

    // The same object loads again into a second host, through the same table.
    StandInHost second;
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(second.loadPlugin(CLI_TEST_PLUGIN));
    ::testing::internal::GetCapturedStdout();
    // One unit, not two: each host keeps its own list of definitions, even with the first host
    // still alive.
    EXPECT_EQ(second.units().size(), 1u);
}

} // namespace
