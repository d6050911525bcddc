// What `load` does when the host loads the plug-in.
#include "PluginTestSupport.h"

#include <dlfcn.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>

#include "ServerInterface.h"

namespace plugin_test {
namespace {

using vorbel::host::DefineCall;

TEST(Startup, PrintsTheTwoLinesInOrder)
{
    EXPECT_EQ(loadOutput(), "Vorbel Tresk \nhooray for LLVM\n");
}

TEST(Startup, DefinesTheUnitOnceAndNoCommand)
{
    // The environment loaded the plug-in before any test cleared the log.
    std::vector<vorbel::host::UnitDefinition> units = host().units();
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units[0].name, "Vorbel");
    // Ties the size the server was told to allocate per unit to the struct in Vorbel.h that these
    // tests read through.
    EXPECT_EQ(units[0].recordSize, sizeof(Vorbel));
    EXPECT_EQ(units[0].flags, uint32_t(kUnitDef_CantAliasInputsToOutputs));
    // RTLD_NOLOAD returns a handle only if the library is already in the process, so the symbols
    // below come from the copy the host loaded. The handle adds a reference, which dlclose drops
    // again.
    void* self = dlopen(VORBEL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(units[0].ctor), dlsym(self, "Vorbel_Ctor"));
    EXPECT_EQ(reinterpret_cast<void*>(units[0].dtor), dlsym(self, "Vorbel_Dtor"));
    dlclose(self);
    // Offline, the server runs the commands for time 0 before it builds a
    // unit: "newir" is defined by the first construction, not by load.
    EXPECT_TRUE(host().unitCommands().empty());
}

// The dynamic symbols the plug-in defines, as nm lists them.
std::set<std::string> exportedSymbols()
{
    std::set<std::string> names;
    FILE* nm = popen("nm -D --defined-only --format=just-symbols '" VORBEL_PLUGIN_PATH "'", "r");
    // If nm cannot be started the set stays empty, and the comparison in the export test then
    // fails instead of passing unnoticed.
    if (!nm) return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string name(line);
        while (!name.empty() && (name.back() == '\n' || name.back() == ' ')) name.pop_back();
        names.insert(name);
    }
    pclose(nm);
    return names;
}

TEST(Startup, ExportsTheServersEntriesAndTheEntryPointsOnly)
{
    std::set<std::string> names = exportedSymbols();
    // Marks that the linker may add by itself. They are erased if present, so the test does not
    // depend on which linker built the plug-in.
    for (const char* linkerMark : {"_edata", "_end", "__bss_start"}) names.erase(linkerMark);
    // Comparing whole sets catches both directions: an entry point that is no longer exported and
    // a helper that has become visible by accident.
    EXPECT_EQ(names, (std::set<std::string>{"api_version", "server_type", "load", "Vorbel_Ctor",
                                            "Vorbel_Dtor", "Vorbel_next", "VorbelUnitCmdFunc",
                                            "cmdStage2", "cmdStage3", "cmdCleanup"}));

    void* self = dlopen(VORBEL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(self, nullptr);
    auto apiVersion = reinterpret_cast<int (*)()>(dlsym(self, "api_version"));
    auto serverType = reinterpret_cast<int (*)()>(dlsym(self, "server_type"));
    ASSERT_TRUE(apiVersion && serverType);
    EXPECT_EQ(apiVersion(), sc_api_version);
    EXPECT_EQ(serverType(), sc_server_scsynth);
    dlclose(self);
}

class SecondLoad : public PluginTest {};

// The second load has to notice the first one. The unit built afterwards shows that the compiler
// set up by the first load still works.
TEST_F(SecondLoad, DoesNoHarm)
{
    testing::internal::CaptureStdout();
    auto loaded = host().loadPlugin(VORBEL_PLUGIN_PATH);
    std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(loaded) << loaded.message;
    EXPECT_EQ(printed, "Vorbel: already loaded\n");
    // The fixture starts with empty logs, so a unit definition found here could only come from the
    // second load.
    for (const DefineCall& call : host().defineCalls())
        EXPECT_NE(call.kind, DefineCall::kUnit) << "defined the unit again";

    Vorbel* unit = make();
    EXPECT_EQ(sendIr(unit, constantDsp(0.5f)), "");
    EXPECT_EQ(out(unit)[0], 0.5f);
}

// A second copy of the plug-in, never loaded, has no compiler object.
TEST(Startup, StageTwoWithoutACompilerYieldsNoFunctionAndSaysWhy)
{
    // The loader recognises a file it has already opened, so opening the original path again would
    // return the loaded instance. A copy is a different file and gets globals of its own, on which
    // load has not run.
    const std::string copy = testing::TempDir() + "VorbelUnloaded.so";
    std::filesystem::copy_file(VORBEL_PLUGIN_PATH, copy,
                               std::filesystem::copy_options::overwrite_existing);
    void* unloaded = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(unloaded, nullptr) << dlerror();
    auto stage2 = reinterpret_cast<int (*)(World*, CmdData*)>(dlsym(unloaded, "cmdStage2"));
    ASSERT_NE(stage2, nullptr);
    char text[] = "define void @my_dsp() { ret void }";
    // The result starts as a non-null dummy, so finding null afterwards proves that stage 2 wrote
    // it.
    CmdData cmd{kCompileIrText, nullptr, text, reinterpret_cast<DspFunction>(1), nullptr};
    testing::internal::CaptureStdout();
    // A non-zero return lets the host go on to stage 3 even without a function; a zero would skip
    // straight to the clean-up.
    EXPECT_EQ(stage2(nullptr, &cmd), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Vorbel: the compiler could not be set up; no text can be compiled\n");
    EXPECT_EQ(cmd.result, nullptr);
    dlclose(unloaded);
}

} // namespace
} // namespace plugin_test
