// The vorbel-render command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorbel::render {

extern const char* const kUsage;

// Frames the server may write: its WAV file (32-bit floats, one more block
// than the render) stays below 4 GiB.
constexpr uint64_t kMaxServerFrames = ((uint64_t(1) << 32) - (uint64_t(1) << 16)) / 4;
constexpr int32_t kMaxBlock = 1 << 20;
constexpr int64_t kMaxRate = 2147483647; // the server takes the rate as an int

struct TextAt {
    uint64_t block;
    std::string file;
};

struct Options {
    std::optional<std::string> plugin; // default: Vorbel.so beside the executable
    int32_t rate = 48000;
    int32_t block = 64;
    std::optional<double> seconds;
    std::optional<uint64_t> blocks;
    std::optional<std::string> input;
    std::string output = "vorbel.wav";
    std::vector<TextAt> texts; // --at, in the order given
    std::optional<std::string> file;
};

// Blocks to run and frames to write for the options' length.
struct RenderLength {
    uint64_t blocks;
    uint64_t frames;
};

// Options, or nothing with `error` saying what is wrong (also a length the
// server cannot write).
std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error);

RenderLength renderLength(const Options& options);

} // namespace vorbel::render
