#include "LevelSynthDefs.h"

#include "SynthDefWriter.h"

namespace vorbel::live {

const char* const kLevelDef = "vorbel-level";
const char* const kLevelReplyDef = "vorbel-level-reply";
const char* const kLevelReplyPath = "/vorbel/level";

namespace {
using scclient::Rate;
using scclient::SynthDef;
using scclient::UGenInput;

constexpr int16_t kGreaterThan = 9; // BinaryOpUGen's '>'

// Control "bus" (unit 0), Vorbel on a silent input (unit 1), A2K, Out.kr;
// returns the index of the A2K.
int levelToBus(SynthDef& def)
{
    const int bus = def.addControls(Rate::Control, {{"bus", 0.0f}});
    const int vorbel = def.add("Vorbel", Rate::Audio, {UGenInput::constant(0.0f)});
    const int level = def.add("A2K", Rate::Control, {UGenInput::of(vorbel)});
    def.add("Out", Rate::Control, {UGenInput::of(bus), UGenInput::of(level)}, 0);
    return level;
}
} // namespace

std::vector<uint8_t> levelSynthDefs()
{
    SynthDef plain(kLevelDef);
    levelToBus(plain);

    SynthDef reply(kLevelReplyDef);
    const int level = levelToBus(reply);
    // Changed.kr: |HPZ1| > 0.
    const int step = reply.add("HPZ1", Rate::Control, {UGenInput::of(level)});
    const int size = reply.add("UnaryOpUGen", Rate::Control, {UGenInput::of(step)}, 1,
                               scclient::UnaryOp::Abs);
    const int changed = reply.add("BinaryOpUGen", Rate::Control,
                                  {UGenInput::of(size), UGenInput::constant(0.0f)}, 1, kGreaterThan);
    // SendReply's inputs: trigger, reply id, the path's length and characters, values.
    std::vector<UGenInput> inputs{UGenInput::of(changed), UGenInput::constant(0.0f)};
    const std::string path = kLevelReplyPath;
    inputs.push_back(UGenInput::constant(static_cast<float>(path.size())));
    for (char c : path) inputs.push_back(UGenInput::constant(static_cast<float>(c)));
    inputs.push_back(UGenInput::of(level));
    reply.add("SendReply", Rate::Control, std::move(inputs), 0);

    return scclient::synthDefFileBytes({plain, reply});
}

} // namespace vorbel::live
