// SynthDefs that let a client read a Vorbel unit's output without a sound
// card: the unit's first sample of each block goes to a control bus
// (A2K.kr into Out.kr), read back with /c_get; the "reply" form also sends
// the level with SendReply whenever it changes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vorbel::live {

extern const char* const kLevelDef;      // control "bus"
extern const char* const kLevelReplyDef; // control "bus"; replies on kLevelReplyPath
extern const char* const kLevelReplyPath;
// The Vorbel unit's index in both synths, for /u_cmd.
constexpr int kVorbelUnitIndex = 1;

// One file's bytes holding both definitions, for /d_recv.
std::vector<uint8_t> levelSynthDefs();

} // namespace vorbel::live
