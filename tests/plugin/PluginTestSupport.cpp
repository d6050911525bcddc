/*
 * Runs the plug-in tests against one host that lives for the whole test program, with the plug-in
 * loaded once before the first test. Because logs, holds and mode are shared, the fixture brings
 * them back to a known state before each test and afterwards checks that nothing was left behind.
 * Units made through the fixture are freed at its end unless a test releases them earlier. A text
 * is sent, compiled and run in one step, and whatever was printed meanwhile is returned, so tests
 * can compare messages as well as sound.
 */
#include "PluginTestSupport.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plugin_test {
namespace {

// Set only between the environment's SetUp and TearDown. host() dereferences it unchecked, so it
// can't be used from static initialisers.
StandInHost* theHost = nullptr;
std::string theLoadOutput;

class LoadedPlugin : public testing::Environment {
public:
    void SetUp() override
    {
        theHost = new StandInHost();
        testing::internal::CaptureStdout();
        auto loaded = theHost->loadPlugin(VORBEL_PLUGIN_PATH);
        // The capture ends before the assertion, so a failed load can still print its message.
        theLoadOutput = testing::internal::GetCapturedStdout();
        ASSERT_TRUE(loaded) << loaded.message;
    }
    void TearDown() override
    {
        delete theHost;
        theHost = nullptr;
    }
};

// Initialising this global registers the environment before main starts the tests. gtest takes
// ownership of the object, so it is not deleted here.
const auto* const registered = testing::AddGlobalTestEnvironment(new LoadedPlugin);

} // namespace

StandInHost& host() { return *theHost; }

void* pluginSymbol(const char* name)
{
    // RTLD_NOLOAD gives a handle only if the library is already loaded, so this can't bring in a
    // second copy. The dlclose below drops just this extra reference; the address stays valid
    // while the host keeps the plug-in loaded.
    void* self = dlopen(VORBEL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    void* symbol = self ? dlsym(self, name) : nullptr;
    if (self) dlclose(self);
    return symbol;
}
const std::string& loadOutput() { return theLoadOutput; }

Vorbel* makeVorbel(vorbel::host::UnitOptions options)
{
    Unit* unit = host().makeUnit("Vorbel", options);
    EXPECT_NE(unit, nullptr) << host().lastError();
    return reinterpret_cast<Vorbel*>(unit);
}

void freeVorbel(Vorbel* unit) { host().freeUnit(&unit->unit); }

std::string sendIr(Vorbel* unit, const std::string& text, uint64_t blocks)
{
    testing::internal::CaptureStdout();
    bool sent = host().sendUnitCommand(&unit->unit, "newir", irMessage(text));
    host().finishCommands(); // live mode would not wait for the compile
    host().runBlocks(blocks);
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(sent) << host().lastError();
    return printed;
}

std::string constantDsp(float value)
{
    // The exact double, in the hexadecimal form IR takes for any value.
    double exact = value;
    // The bits of the double are written as 16 hexadecimal digits, so no decimal rounding comes
    // in: 1.0 becomes 0x3FF0000000000000.
    unsigned long long bits;
    std::memcpy(&bits, &exact, sizeof bits);
    char constant[32];
    std::snprintf(constant, sizeof constant, "0x%016llX", bits);
    // The generated function tests the length before its loop, so a block of 0 writes nothing.
    return std::string(R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %slot = getelementptr float, ptr %out, i32 %i
  %v = fptrunc double )") + constant + R"( to float
  store float %v, ptr %slot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done
done:
  ret void
}
)";
}

void PluginTest::SetUp()
{
    host().setMode(vorbel::host::SchedulingMode::Deterministic);
    // Holds left by an earlier test are lifted before finishCommands, which could not finish
    // commands that are still held. The logs are cleared last, so they begin empty for the test.
    host().releaseNonRealTime();
    host().releaseCompletions();
    host().finishCommands();
    host().clearLogs();
}

void PluginTest::TearDown()
{
    host().releaseNonRealTime();
    host().releaseCompletions();
    // Units are freed before the commands are finished, so a compile still under way ends without
    // its unit. The counters are read only after that, when each command has had its cleanup.
    for (Vorbel* unit : made) freeVorbel(unit);
    host().finishCommands();
    EXPECT_EQ(host().commandsInFlight(), 0u);
    EXPECT_EQ(host().realTimeThreadViolations(), 0u);
    EXPECT_EQ(host().invalidFrees(), 0u);
    EXPECT_EQ(host().liveBlockCount(), 0u) << "the plug-in kept real-time memory";
    host().setMode(vorbel::host::SchedulingMode::Deterministic);
}

Vorbel* PluginTest::make(vorbel::host::UnitOptions options)
{
    Vorbel* unit = makeVorbel(options);
    // A unit that could not be made is not kept, as TearDown would otherwise try to free a null
    // pointer.
    if (unit) made.push_back(unit);
    return unit;
}

void PluginTest::release(Vorbel* unit)
{
    // The unit must come from make() and not have been released before: erase needs an element
    // that is really there. Taking it off the list keeps TearDown from freeing it again.
    made.erase(std::find(made.begin(), made.end(), unit));
    freeVorbel(unit);
}

} // namespace plugin_test
