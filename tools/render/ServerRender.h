// Renders one "Vorbel" unit through the real server, offline: a SynthDef of
// one synth (the unit reads the input or silence and writes bus 0), a score
// that sends each text with /u_cmd "newir" at its block, and scsynth -N.
//
// The server builds the unit in its block 0 and "newir" exists only from
// then on, so the render's block b is the server's block b + 1: the server's
// first block is dropped from the output and the input is delayed by it.
#pragma once

#include "CommandLine.h"
#include "SynthDefWriter.h"

#include <functional>
#include <string>
#include <vector>

namespace vorbel::render {

struct TextForBlock {
    uint64_t block; // the render's first block with this text's function
    std::string text;
};

struct RenderJob {
    std::string plugin; // the Vorbel.so to load
    int32_t rate = 48000;
    int32_t block = 64;
    RenderLength length{0, 0};
    const std::vector<float>* input = nullptr; // nothing: silence
    std::vector<TextForBlock> texts;           // in the order to send
    std::string output;                        // a mono 32-bit float WAV
    // Each line the plug-in prints on the server's standard output.
    std::function<void(const std::string&)> onPluginLine;
};

// The render's synth: `Vorbel` reads In.ar(1), the server's first input bus
// (with one output bus), or DC.ar(0). `vorbelIndex` is the unit's index.
scclient::SynthDef renderSynthDef(const std::string& name, bool withInput, int& vorbelIndex);

// A line of the server's own that says something failed.
bool isServerFailure(const std::string& line);

// False with `error` saying what failed (naming the file or the server's line).
bool renderThroughServer(const RenderJob& job, std::string& error);

} // namespace vorbel::render
