// SynthDefs that let a client read a Vorbel unit's output without a sound
// card: the unit's first sample of each block goes to a control bus
// (A2K.kr into Out.kr), read back with /c_get. (SendReply on a change of
// level reports only the first of changes in successive blocks, as its
// trigger stays high: the silent block before a new text's output hides it.)
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorbel::live {

extern const char* const kLevelDef; // control "bus"
// No Vorbel unit: the amplitude of audio bus 0 (what any synth plays) on
// control "bus", for a client's own synths.
extern const char* const kOutputLevelDef;
// The Vorbel unit's index in that synth, for /u_cmd.
constexpr int kVorbelUnitIndex = 1;

// One file's bytes holding both definitions, for /d_recv.
std::vector<uint8_t> levelSynthDefs();

} // namespace vorbel::live
