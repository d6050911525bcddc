// Writes SynthDef files (SCgf version 2), the form in which scsynth loads
// synth definitions: from a folder named by SC_SYNTHDEF_PATH, with
// /d_load, or as the blob of /d_recv.
//
// A SynthDef is a list of UGens in calculation order. Each UGen has a class
// name (the name its plug-in defines, e.g. "SinOsc", "Out", "Vorbel"), a
// calculation rate, inputs, the rates of its outputs and a special index
// (the operator of BinaryOpUGen/UnaryOpUGen, the first parameter of a
// Control; 0 for most UGens). An input is a constant or an output of an
// earlier UGen. Constants are collected and numbered by the writer.
//
//   SynthDef def("tone");
//   int controls = def.addControls(Rate::Control, {{"freq", 440.0f}});
//   int osc = def.add("SinOsc", Rate::Audio, {UGenInput::of(controls), UGenInput::constant(0)});
//   int quiet = def.add("BinaryOpUGen", Rate::Audio, {UGenInput::of(osc),
//   UGenInput::constant(0.5f)},
//                       1, BinaryOp::Mul);
//   def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(quiet)}, 0);
//   writeSynthDefFile("tone.scsyndef", {def}, error);
//
// Mistakes in the graph (an input naming a UGen or output that does not
// come earlier) throw std::invalid_argument from add().
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vorbel::scclient {

// Calculation rates as scsynth numbers them (.ir, .kr, .ar, demand).
enum class Rate : int8_t { Scalar = 0, Control = 1, Audio = 2, Demand = 3 };

// Special indexes of BinaryOpUGen and UnaryOpUGen: the operator.
namespace BinaryOp {
constexpr int16_t Add = 0, Sub = 1, Mul = 2, Div = 4, Min = 12, Max = 13, Pow = 25;
}
namespace UnaryOp {
constexpr int16_t Neg = 0, Abs = 5;
}

class UGenInput {
public:
    static UGenInput constant(float value) { return UGenInput(-1, 0, value); }
    static UGenInput of(int ugen, int output = 0) { return UGenInput(ugen, output, 0.0f); }

    bool isConstant() const { return ugen_ < 0; }
    int ugen() const { return ugen_; }
    int output() const { return output_; }
    float value() const { return value_; }

private:
    UGenInput(int ugen, int output, float value) : ugen_(ugen), output_(output), value_(value) {}
    int ugen_;
    int output_;
    float value_;
};

struct UGenSpec {
    std::string name;
    Rate rate = Rate::Audio;
    std::vector<UGenInput> inputs;
    std::vector<Rate> outputs;
    int16_t specialIndex = 0;
};

class SynthDef {
public:
    explicit SynthDef(std::string name);

    // Appends a UGen; returns its index, for UGenInput::of.
    int add(UGenSpec ugen);
    // The same, with `numOutputs` outputs at the UGen's own rate.
    int add(std::string name, Rate rate, std::vector<UGenInput> inputs, int numOutputs = 1,
            int16_t specialIndex = 0);

    // Named parameters, settable with /s_new and /n_set: appends the UGen
    // that holds them ("Control" for Scalar and Control rate, "AudioControl"
    // for Audio), whose output i is parameter i. Returns its index.
    int addControls(Rate rate, const std::vector<std::pair<std::string, float>>& parameters);

    const std::string& name() const { return name_; }
    const std::vector<UGenSpec>& ugens() const { return ugens_; }

    // Appends this definition's part of a SynthDef file.
    void writeTo(std::vector<uint8_t>& out) const;

private:
    std::string name_;
    std::vector<UGenSpec> ugens_;
    std::vector<std::pair<std::string, float>> parameters_;
};

// The bytes of a SynthDef file holding `defs`: for a file or for /d_recv.
std::vector<uint8_t> synthDefFileBytes(const std::vector<SynthDef>& defs);

// Writes `defs` to `path` (scsynth loads only files named *.scsyndef);
// false with `error` naming the file.
bool writeSynthDefFile(const std::string& path, const std::vector<SynthDef>& defs,
                       std::string& error);

} // namespace vorbel::scclient
