/*
 * Collects a synth definition as a list of UGens and turns it into the bytes of a SynthDef file.
 * Names and input references are checked as UGens are added, so writing can go straight through
 * the list without checking again. Indexes returned by the adding methods are positions in that
 * list, and the file uses the same numbers. Constants stay inside the inputs until writing, when
 * they are gathered into a table.
 */
#include "SynthDefWriter.h"

#include "WriteFile.h"

#include <cstring>
#include <map>
#include <stdexcept>

namespace vorbel::scclient {

namespace {

// Everything in the file is big-endian.
class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    void i16(int16_t v) { bigEndian(static_cast<uint16_t>(v), 2); }
    void i32(int32_t v) { bigEndian(static_cast<uint32_t>(v), 4); }
    void f32(float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        bigEndian(bits, 4);
    }
    void pstring(const std::string& s) {
        // The length takes a single byte, which is why checkName refuses names over 255 bytes
        // before they get here.
        u8(static_cast<uint8_t>(s.size()));
        out_.insert(out_.end(), s.begin(), s.end());
    }

private:
    void bigEndian(uint32_t v, int bytes) {
        // Takes the highest wanted byte first: 0x0102 with 2 bytes gives 01, then 02.
        for (int i = bytes - 1; i >= 0; --i)
            out_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    std::vector<uint8_t>& out_;
};

void checkName(const std::string& name) {
    if (name.empty() || name.size() > 255)
        throw std::invalid_argument("SynthDef names are 1 to 255 bytes long: '" + name + "'");
}

// Comparing bit patterns keeps 0.0 and -0.0 as separate constants and makes even a NaN a usable
// map key, which float ordering would not.
uint32_t bitsOf(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

} // namespace

SynthDef::SynthDef(std::string name) : name_(std::move(name)) {
    checkName(name_);
}

int SynthDef::add(UGenSpec ugen) {
    checkName(ugen.name);
    for (const UGenInput& in : ugen.inputs) {
        if (in.isConstant()) continue;
        // The new UGen is not in the list yet, so its own index is refused too and the graph
        // cannot contain a cycle. The check runs before the append, so a throw leaves the
        // definition unchanged.
        if (in.ugen() >= static_cast<int>(ugens_.size()) || in.output() < 0 ||
            in.output() >= static_cast<int>(ugens_[static_cast<size_t>(in.ugen())].outputs.size()))
            throw std::invalid_argument("an input of " + ugen.name +
                                        " names no output of an earlier UGen");
    }
    ugens_.push_back(std::move(ugen));
    return static_cast<int>(ugens_.size()) - 1;
}

int SynthDef::add(std::string name, Rate rate, std::vector<UGenInput> inputs, int numOutputs,
                  int16_t specialIndex) {
    UGenSpec spec;
    spec.name = std::move(name);
    spec.rate = rate;
    spec.inputs = std::move(inputs);
    spec.outputs.assign(static_cast<size_t>(numOutputs), rate);
    spec.specialIndex = specialIndex;
    return add(std::move(spec));
}

int SynthDef::addControls(Rate rate, const std::vector<std::pair<std::string, float>>& parameters) {
    // All names are checked before the first is stored, so a bad one adds no parameters.
    for (const auto& p : parameters)
        checkName(p.first);
    // The special index is the position of this group's first parameter: after a group of 2, the
    // next group starts at 2.
    const auto first = static_cast<int16_t>(parameters_.size());
    parameters_.insert(parameters_.end(), parameters.begin(), parameters.end());
    return add(rate == Rate::Audio ? "AudioControl" : "Control", rate, {},
               static_cast<int>(parameters.size()), first);
}

void SynthDef::writeTo(std::vector<uint8_t>& out) const {
    // Constants are numbered in order of first use, each value once.
    std::vector<float> constants;
    std::map<uint32_t, int32_t> constantIndex;
    for (const UGenSpec& u : ugens_)
        for (const UGenInput& in : u.inputs)
            if (in.isConstant() &&
                constantIndex.emplace(bitsOf(in.value()), static_cast<int32_t>(constants.size()))
                    .second)
                constants.push_back(in.value());

    Writer w(out);
    w.pstring(name_);
    w.i32(static_cast<int32_t>(constants.size()));
    for (float c : constants)
        w.f32(c);
    w.i32(static_cast<int32_t>(parameters_.size()));
    for (const auto& p : parameters_)
        w.f32(p.second);
    // The count appears twice because the initial values and the names are separate tables; each
    // name carries the index of its value.
    w.i32(static_cast<int32_t>(parameters_.size()));
    for (size_t i = 0; i < parameters_.size(); ++i) {
        w.pstring(parameters_[i].first);
        w.i32(static_cast<int32_t>(i));
    }
    w.i32(static_cast<int32_t>(ugens_.size()));
    for (const UGenSpec& u : ugens_) {
        w.pstring(u.name);
        w.u8(static_cast<uint8_t>(u.rate));
        w.i32(static_cast<int32_t>(u.inputs.size()));
        w.i32(static_cast<int32_t>(u.outputs.size()));
        w.i16(u.specialIndex);
        for (const UGenInput& in : u.inputs) {
            if (in.isConstant()) {
                // -1 in place of a UGen index marks a constant, and the next number is its
                // position in the constant table.
                w.i32(-1);
                w.i32(constantIndex.at(bitsOf(in.value())));
            } else {
                w.i32(in.ugen());
                w.i32(in.output());
            }
        }
        for (Rate r : u.outputs)
            w.u8(static_cast<uint8_t>(r));
    }
    w.i16(0); // no variants
}

std::vector<uint8_t> synthDefFileBytes(const std::vector<SynthDef>& defs) {
    std::vector<uint8_t> out = {'S', 'C', 'g', 'f'};
    Writer w(out);
    w.i32(2);
    w.i16(static_cast<int16_t>(defs.size()));
    // The writer above holds a reference to the same vector, so each definition lands directly
    // after the header or the previous definition.
    for (const SynthDef& def : defs)
        def.writeTo(out);
    return out;
}

bool writeSynthDefFile(const std::string& path, const std::vector<SynthDef>& defs,
                       std::string& error) {
    return writeFile(path, synthDefFileBytes(defs), error);
}

} // namespace vorbel::scclient
