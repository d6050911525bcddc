// The vorbel-host command line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vorbel::cli {

extern const char* const kUsage;

struct TextAt {
    uint64_t block;
    std::string file;
};

struct Options {
    std::optional<std::string> plugin; // default: Vorbel.so beside the executable
    double rate = 48000.0;
    int32_t block = 64;
    std::optional<double> seconds;
    std::optional<uint64_t> blocks;
    std::optional<std::string> input;
    std::string output = "vorbel.wav";
    bool live = false;
    std::vector<TextAt> texts; // --at, in the order given
    std::optional<std::string> file;
};

// Options, or nothing with `error` saying what is wrong.
std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error);

// Blocks to run and frames to write for the options' length.
struct RenderLength {
    uint64_t blocks;
    uint64_t frames;
};
RenderLength renderLength(const Options& options);

} // namespace vorbel::cli
