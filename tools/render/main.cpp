// vorbel-render: renders one "Vorbel" unit through the real server offline
// (scsynth -N) and writes its first output to a WAV file.
#include "CommandLine.h"
#include "ServerRender.h"
#include "SoundFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace {

// Flushing stdout first puts the plug-in's lines ahead of the message. The result is main's exit
// status for failures after parsing; usage errors give 2.
int fail(const std::string& message) {
    std::fflush(stdout);
    std::fprintf(stderr, "vorbel-render: %s\n", message.c_str());
    return 1;
}

bool readText(const std::string& path, std::string& text, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read '" + path + "': " + std::strerror(errno);
        return false;
    }
    std::ostringstream contents;
    contents << in.rdbuf();
    // An empty file sets a failure flag on `contents`, not on `in`, so it passes as an empty text.
    if (in.bad()) {
        error = "cannot read '" + path + "'";
        return false;
    }
    text = contents.str();
    return true;
}

std::string pluginBesideExecutable() {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "Vorbel.so";
    // readlink adds no terminating zero, so the string is built from the returned length.
    std::string exe(path, static_cast<size_t>(n));
    size_t slash = exe.rfind('/');
    return (slash == std::string::npos ? std::string(".") : exe.substr(0, slash)) + "/Vorbel.so";
}

} // namespace

int main(int argc, char** argv) {
    // Line buffering lets plug-in lines appear as they come even when stdout is a pipe or file. It
    // has to be set before anything is printed.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    std::string error;
    auto parsed =
        vorbel::render::parseCommandLine(std::vector<std::string>(argv + 1, argv + argc), error);
    // An empty argument list parses without error, so it is caught separately.
    if (argc < 2 || !parsed) {
        if (argc < 2) error = "nothing to render";
        std::fprintf(stderr, "vorbel-render: %s\n%s\n", error.c_str(), vorbel::render::kUsage);
        return 2;
    }
    const vorbel::render::Options& options = *parsed;

    // Every file is read before anything runs, so a bad name fails fast.
    vorbel::render::RenderJob job;
    // FILE goes in first, at block 0, so a text given with --at 0: is sent after it.
    if (options.file) {
        job.texts.push_back({0, {}});
        if (!readText(*options.file, job.texts.back().text, error)) return fail(error);
    }
    for (const auto& at : options.texts) {
        job.texts.push_back({at.block, {}});
        if (!readText(at.file, job.texts.back().text, error)) return fail(error);
    }
    // The job keeps a pointer to this vector, so it must outlive the render.
    std::vector<float> input;
    if (options.input) {
        if (!vorbel::render::readFirstChannel(*options.input, input, error)) return fail(error);
        job.input = &input;
    }
    job.plugin = options.plugin.value_or(pluginBesideExecutable());
    std::error_code ignored;
    // The overload with an error code returns false for a missing path instead of throwing.
    if (!std::filesystem::is_regular_file(job.plugin, ignored))
        return fail("no plug-in '" + job.plugin + "'");

    job.rate = options.rate;
    job.block = options.block;
    job.length = vorbel::render::renderLength(options);
    job.output = options.output;
    // The lines arrive without their newline, so it is put back here.
    job.onPluginLine = [](const std::string& line) { std::printf("%s\n", line.c_str()); };
    if (!vorbel::render::renderThroughServer(job, error)) return fail(error);
    std::fflush(stdout);
    return 0;
}
