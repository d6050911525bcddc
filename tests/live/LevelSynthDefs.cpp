/*
 * Builds two synth graphs in memory and returns them as one definition file. Each call that adds a
 * unit gives back its index, which later units name as their input, so sources have to be added
 * first.
 */
#include "LevelSynthDefs.h"

#include "SynthDefWriter.h"

namespace vorbel::live {

const char* const kLevelDef = "vorbel-level";
const char* const kOutputLevelDef = "vorbel-output-level";

using scclient::Rate;
using scclient::SynthDef;
using scclient::UGenInput;

std::vector<uint8_t> levelSynthDefs()
{
    // Control "bus" (unit 0), Vorbel on a silent input (unit 1), A2K, Out.kr.
    SynthDef level(kLevelDef);
    const int levelBus = level.addControls(Rate::Control, {{"bus", 0.0f}});
    // Has to stay the second unit added: the controls take index 0, and kVorbelUnitIndex counts on
    // 1 here.
    const int vorbel = level.add("Vorbel", Rate::Audio, {UGenInput::constant(0.0f)});
    const int first = level.add("A2K", Rate::Control, {UGenInput::of(vorbel)});
    level.add("Out", Rate::Control, {UGenInput::of(levelBus), UGenInput::of(first)}, 0);

    SynthDef output(kOutputLevelDef);
    const int bus = output.addControls(Rate::Control, {{"bus", 0.0f}});
    const int played = output.add("In", Rate::Audio, {UGenInput::constant(0.0f)});
    const int amplitude =
        output.add("Amplitude", Rate::Control,
                   {UGenInput::of(played), UGenInput::constant(0.01f), UGenInput::constant(0.01f)});
    output.add("Out", Rate::Control, {UGenInput::of(bus), UGenInput::of(amplitude)}, 0);

    return scclient::synthDefFileBytes({level, output});
}

} // namespace vorbel::live
