// IR texts and messages the live tests and benchmarks send.
#pragma once

#include "Score.h"

#include <string>

namespace vorbel::live {

// A "my_dsp" that writes `value` to every output sample. `padding` adds
// that many dead instructions, for a slower compile.
std::string constantText(float value, int padding = 0);
// A text that does not parse: "failure in llvm" and its diagnostic.
std::string brokenText(int serial);

scclient::OscMessage newir(int node, const std::string& text);
// /s_new of `def` at the head of the default group, control "bus" set.
scclient::OscMessage newLevelSynth(const std::string& def, int node, int bus);
scclient::OscMessage freeNode(int node);

} // namespace vorbel::live
