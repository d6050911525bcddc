// The end-to-end tests share one stand-in host that has loaded the built
// plug-in once, as a server does for the life of its process.
#pragma once

#include "StandInHost.h"
#include "Vorbel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace plugin_test {

using vorbel::host::Message;
using vorbel::host::StandInHost;

StandInHost& host();
// What the plug-in printed while `load` ran.
const std::string& loadOutput();

// An entry point of the loaded plug-in, by name.
void* pluginSymbol(const char* name);

// A unit "Vorbel" with one input and one output unless told otherwise.
Vorbel* makeVorbel(vorbel::host::UnitOptions options = {});
void freeVorbel(Vorbel* unit);

inline Message irMessage(const std::string& text) { return Message::typed().addString(text); }

// Sends "newir" and runs `blocks` blocks; returns what was printed meanwhile.
std::string sendIr(Vorbel* unit, const std::string& text, uint64_t blocks = 1);

// A "my_dsp" that writes `value` to every output sample.
std::string constantDsp(float value);

// Starts each test with empty logs and the host in deterministic mode.
class PluginTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    float* out(Vorbel* unit, uint32_t index = 0) { return host().outputBuffer(&unit->unit, index); }
    float* in(Vorbel* unit, uint32_t index = 0) { return host().inputBuffer(&unit->unit, index); }
    std::vector<Vorbel*> made;
    Vorbel* make(vorbel::host::UnitOptions options = {});
    void release(Vorbel* unit); // frees it now
};

} // namespace plugin_test
