/*
 * Runs one offline render from a RenderJob to a finished WAV file. renderThroughServer opens the
 * output and passes it to renderInto, which gathers the plug-in link, SynthDef, score and optional
 * input in temporary folders, runs the server on them and copies its result past the lead block.
 * The SynthDef has to be built before the score, because renderSynthDef supplies the unit index
 * that the score's /u_cmd messages carry.
 */
#include "ServerRender.h"

#include "NonRealTime.h"
#include "Score.h"
#include "SoundFiles.h"

#include <algorithm>
#include <cstdio>

namespace vorbel::render {

namespace {

using scclient::OscMessage;
using scclient::Rate;
using scclient::UGenInput;

constexpr const char* kDefName = "vorbel-render";
// /s_new creates the synth under this node ID and /u_cmd finds it by the same one.
constexpr int32_t kNode = 1000;

// For a length of 10 blocks, a text for block 0 is sent at server block 1 and the closing bundle
// falls on server block 10, so the server runs blocks 0 to 10: the lead block and ten more.
scclient::Score renderScore(const RenderJob& job, int vorbelIndex) {
    const uint64_t tick = scclient::nrtTicksPerBlock(job.rate, job.block);
    scclient::Score score;
    score.add(0, std::move(OscMessage("/s_new").add(kDefName).add(kNode).add(0).add(0)));
    // Texts at or past the end are left out, since a later bundle would lengthen the render. The
    // pointers refer into job.texts, which stays unchanged meanwhile.
    std::vector<const TextForBlock*> texts;
    for (const TextForBlock& t : job.texts)
        if (t.block < job.length.blocks) texts.push_back(&t);
    // Stable, so texts for the same block are sent in the job's order.
    std::stable_sort(texts.begin(), texts.end(), [](const TextForBlock* a, const TextForBlock* b) {
        return a->block < b->block;
    });
    // The render's block b is the server's block b + 1.
    for (const TextForBlock* t : texts)
        score.add(
            scclient::nrtTicksForBlock(t->block + 1, tick),
            std::move(OscMessage("/u_cmd").add(kNode).add(vorbelIndex).add("newir").add(t->text)));
    // The server renders up to its last bundle's block: the lead block and
    // the render's.
    score.add(scclient::nrtTicksForBlock(job.length.blocks, tick),
              std::move(OscMessage("/c_set").add(0).add(0.0f)));
    return score;
}

// The server's input file: the lead block of silence, then the input, cut
// or padded with silence to the render's length.
bool writeServerInput(const RenderJob& job, const std::string& path, std::string& error) {
    MonoWavWriter file;
    const uint64_t block = static_cast<uint64_t>(job.block);
    // Whole blocks, not length.frames: a render of 480 frames at block 64 takes 512 frames of
    // input after the lead block.
    const uint64_t frames = job.length.blocks * block;
    // The minimum also keeps frames - given from wrapping when the input is longer than the
    // render.
    const uint64_t given = std::min<uint64_t>(job.input->size(), frames);
    return file.open(path, job.rate, error) && file.writeSilence(block, error) &&
           file.write(job.input->data(), given, error) &&
           file.writeSilence(frames - given, error) && file.close(error);
}

bool renderInto(const RenderJob& job, MonoWavWriter& output, std::string& error) {
    scclient::TempDir work("vorbel-render");
    // A folder apart from the work folder, so that the plug-in search path holds the link and none
    // of the render's other files. Both folders vanish on return, so the server's output must be
    // copied before then.
    scclient::TempDir plugins("vorbel-render-plugins");
    if (!work.ok() || !plugins.ok()) {
        error = "cannot make a temporary folder";
        return false;
    }
    if (!plugins.link(job.plugin, "Vorbel.so", error)) return false;

    int vorbelIndex = 0;
    const bool withInput = job.input != nullptr;
    scclient::NrtRun run;
    run.pluginDirs = {plugins.path(), scclient::kStandardPluginDir};
    run.synthDefDir = work.path();
    run.score = work.file("score.osc");
    run.output = work.file("server-output.wav");
    run.sampleRate = job.rate;
    run.blockSize = job.block;
    // The channel counts fix the bus numbers: output takes bus 0, so the first input is bus 1,
    // which renderSynthDef reads.
    run.inputChannels = withInput ? 1 : 0;
    run.outputChannels = 1;
    // Two buses and a few wires: enough for this synth at any block size.
    run.extraArguments = {"-a", "2", "-w", "8"};
    if (withInput) {
        run.input = work.file("server-input.wav");
        if (!writeServerInput(job, run.input, error)) return false;
    }
    // The order matters: renderSynthDef sets vorbelIndex, and || runs the left side before
    // renderScore reads it.
    if (!scclient::writeSynthDefFile(work.file(std::string(kDefName) + ".scsyndef"),
                                     {renderSynthDef(kDefName, withInput, vorbelIndex)}, error) ||
        !renderScore(job, vorbelIndex).write(run.score, error))
        return false;

    std::string serverFailure;
    run.onStdoutLine = [&](const std::string& line) {
        if (!isServerFailure(line)) {
            if (job.onPluginLine) job.onPluginLine(line);
        } else if (serverFailure.empty()) {
            serverFailure = line;
        }
    };
    const scclient::NrtResult result = scclient::runNonRealTime(run);
    if (!result.started) {
        error = result.error;
        return false;
    }
    // Looked at before the exit status, because the server's own line says more than a number and
    // counts as a failure even when the server exits with 0.
    if (!serverFailure.empty()) {
        error = "scsynth (plug-in '" + job.plugin + "'): " + serverFailure;
        return false;
    }
    if (!result.succeeded()) {
        error = result.signal ? "scsynth ended by signal " + std::to_string(result.signal)
                              : "scsynth exited with " + std::to_string(result.exitCode);
        return false;
    }
    return copyFrames(run.output, static_cast<uint64_t>(job.block), job.length.frames, output,
                      error);
}

} // namespace

scclient::SynthDef renderSynthDef(const std::string& name, bool withInput, int& vorbelIndex) {
    scclient::SynthDef def(name);
    const int source = withInput ? def.add("In", Rate::Audio, {UGenInput::constant(1)})
                                 : def.add("DC", Rate::Audio, {UGenInput::constant(0)});
    vorbelIndex = def.add("Vorbel", Rate::Audio, {UGenInput::of(source)});
    def.add("Out", Rate::Audio, {UGenInput::constant(0), UGenInput::of(vorbelIndex)}, 0);
    return def;
}

bool isServerFailure(const std::string& line) {
    // rfind with position 0 matches at the start of the line alone. Plug-in output comes through
    // the same stream, so a plug-in line with one of these openings also fails the render.
    for (const char* start :
         {"FAILURE IN SERVER", "*** ERROR", "ERROR:", "exception in ", "while reading file"})
        if (line.rfind(start, 0) == 0) return true;
    return false;
}

bool renderThroughServer(const RenderJob& job, std::string& error) {
    // The output is opened first, so a file that cannot be written fails
    // before the render; a render that fails leaves no file behind.
    MonoWavWriter output;
    if (!output.open(job.output, job.rate, error)) return false;
    if (renderInto(job, output, error) && output.close(error)) return true;
    // The file is closed before it is removed, and a second error goes to `ignored` so the first
    // one reaches the caller.
    std::string ignored;
    output.close(ignored);
    std::remove(job.output.c_str());
    return false;
}

} // namespace vorbel::render
