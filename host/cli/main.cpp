// vorbel-host: renders one "Vorbel" unit offline (or paced, with --live)
// and writes its first output to a WAV file.
#include "CommandLine.h"
#include "StandInHost.h"
#include "WavFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <unistd.h>

namespace {

using vorbel::host::Message;
using vorbel::host::StandInHost;

// The names under which the plug-in must have registered its unit and command; main gives up if
// either is unknown.
constexpr const char* kUnitName = "Vorbel";
constexpr const char* kCommand = "newir";

// Flushes stdout first, so the plug-in's own lines come out before the error. Returns the exit
// status for main to pass on.
int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "vorbel-host: %s\n", message.c_str());
    return 1;
}

bool readText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream contents;
    // Inserting an empty file sets the fail bit on contents, not on in, so an empty file is read
    // as an empty text rather than an error.
    contents << in.rdbuf();
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    text = contents.str();
    return true;
}

// Asks Linux for the running program's path, so the plug-in is found whatever the working
// directory is. Falls back to a bare file name when the link cannot be read.
std::string pluginBesideExecutable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "Vorbel.so";
    // readlink adds no terminator, so the length it returned sets the end of the string.
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/Vorbel.so";
}

// The command carries the text as its single string argument.
Message irMessage(const std::string& text) {
    return Message::typed().addString(text);
}

} // namespace

// Exits with 2 for a bad command line, 1 for a later failure and 0 once the WAV file is written.
int main(int argc, char** argv) {
    // The plug-in's lines should show as they are printed, even into a pipe.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::string error;
    auto parsed =
        vorbel::cli::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!parsed) {
        std::fprintf(stderr, "vorbel-host: %s\n%s\n", error.c_str(), vorbel::cli::kUsage);
        return 2;
    }
    const vorbel::cli::Options& options = *parsed;

    // Every file is read before anything runs, so a bad name fails fast.
    std::string firstText;
    if (options.file && !readText(*options.file, firstText, error)) return fail(error);
    // Kept in step with options.texts: entry i here is the content of the file named by entry i
    // there.
    std::vector<std::string> laterTexts;
    for (const auto& at : options.texts) {
        std::string text;
        if (!readText(at.file, text, error)) return fail(error);
        laterTexts.push_back(std::move(text));
    }
    const auto length = vorbel::cli::renderLength(options);
    const size_t block = static_cast<size_t>(options.block);
    std::vector<float> input;
    if (options.input && !vorbel::cli::readFirstChannel(*options.input, input, error))
        return fail(error);
    // Pads with silence, or cuts, to a whole number of blocks, so the hook below can copy a full
    // block every time, even with no input file.
    input.resize(length.blocks * block, 0.0f);
    std::vector<float> output(length.blocks * block, 0.0f);

    vorbel::host::HostSettings settings;
    settings.sampleRate = options.rate;
    settings.blockSize = options.block;
    settings.mode = options.live ? vorbel::host::SchedulingMode::Live
                                 : vorbel::host::SchedulingMode::Deterministic;
    StandInHost host(settings);

    const std::string pluginPath = options.plugin.value_or(pluginBesideExecutable());
    if (auto loaded = host.loadPlugin(pluginPath); !loaded) return fail(loaded.message);

    vorbel::host::UnitOptions unitOptions;
    unitOptions.numInputs = 1;
    unitOptions.numOutputs = 1;
    Unit* unit = host.makeUnit(kUnitName, unitOptions);
    if (!unit) return fail("plug-in '" + pluginPath + "' defines no unit '" + kUnitName + "'");

    // FILE is due at block 0, before the first block has been computed.
    if (options.file && !host.scheduleUnitCommand(0, unit, kCommand, irMessage(firstText)))
        return fail("plug-in '" + pluginPath + "' defines no unit command '" + kCommand + "'");
    for (size_t i = 0; i < options.texts.size(); ++i)
        if (!host.scheduleUnitCommand(options.texts[i].block, unit, kCommand,
                                      irMessage(laterTexts[i])))
            return fail("plug-in '" + pluginPath + "' defines no unit command '" + kCommand + "'");

    // The hooks use these two pointers for the whole run, so the unit has to stay alive until
    // runBlocks returns.
    float* in = host.inputBuffer(unit, 0);
    const float* out = host.outputBuffer(unit, 0);
    // Before each block its slice of the input goes into the unit, and after it the unit's output
    // is saved at the same offset. With blocks of 64, block 3 covers samples 192 to 255. The hooks
    // hold references to locals of main.
    host.setBlockHooks([&](uint64_t b) { std::copy_n(input.data() + b * block, block, in); },
                       [&](uint64_t b) { std::copy_n(out, block, output.data() + b * block); });
    host.runBlocks(length.blocks);

    // Drops the frames of the last block that lie beyond the requested length.
    output.resize(length.frames);
    if (!vorbel::cli::writeMonoFloatWav(options.output, output, options.rate, error))
        return fail(error);
    std::fflush(stdout);
    return 0;
}
