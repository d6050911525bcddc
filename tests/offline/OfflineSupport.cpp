/*
 * Runs the plug-in in a non-real-time scsynth and returns what it printed and what it played.
 * Tests either give texts to renderTexts, which goes through the render library, or build a
 * SynthDef and a score, for instance with scoreFor, and pass them to runScore, which prepares the
 * folders and hands over to runServer. Both ways write a WAV file into a temporary folder, gather
 * the printed lines in Rendered::out and read the samples back only after a successful run.
 */
#include "OfflineSupport.h"

#include <sndfile.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace offline_test {

namespace {

// Returns the first channel only. A file that cannot be opened gives an empty vector, which shows
// up as a wrong sample count in the test.
std::vector<float> readMono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (!file) return {};
    std::vector<float> frames(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(file, frames.data(), info.frames);
    sf_close(file);
    std::vector<float> first(static_cast<size_t>(info.frames));
    // Frames are interleaved: with two channels, sample i of the first is at index 2 * i.
    for (size_t i = 0; i < first.size(); ++i)
        first[i] = frames[i * static_cast<size_t>(info.channels)];
    return first;
}

} // namespace

// Nothing is special to a shell inside single quotes except the quote itself, so that one is
// closed, escaped and reopened: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string example(const std::string& name) {
    std::ifstream file(std::string(VORBEL_EXAMPLES_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    // An EXPECT does not stop the test: after a missing file it goes on with an empty text.
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

// The body is pasted into the loop and must define %y as a float; it may read %i and the
// parameters. It must end in a newline and add no basic blocks, because the phi names %loop as the
// block the next round comes from.
std::string textWriting(const std::string& body) {
    return "define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %memory, "
           "i32 %memorySize, ptr %state, i32 %stateSize) {\n"
           "entry:\n"
           "  %any = icmp sgt i32 %n, 0\n"
           "  br i1 %any, label %loop, label %done\n"
           "loop:\n"
           "  %i = phi i32 [ 0, %entry ], [ %next, %loop ]\n" +
           body +
           "  %slot = getelementptr float, ptr %out, i32 %i\n"
           "  store float %y, ptr %slot\n"
           "  %next = add i32 %i, 1\n"
           "  %more = icmp slt i32 %next, %n\n"
           "  br i1 %more, label %loop, label %done\n"
           "done:\n"
           "  ret void\n"
           "}\n";
}

std::string constantText(float value) {
    // IR spells a float constant as the hex of the double it widens to.
    const double widened = value;
    uint64_t hex;
    std::memcpy(&hex, &widened, sizeof hex);
    std::ostringstream body;
    // Adding to 0.0 is only a way to give the constant the name %y. 0.5f is written as
    // 0x3FE0000000000000.
    body << "  %y = fadd float 0.0, 0x" << std::hex << std::uppercase << hex << "\n";
    return textWriting(body.str());
}

std::string passThrough() {
    return textWriting("  %xslot = getelementptr float, ptr %in, i32 %i\n"
                       "  %y = load float, ptr %xslot\n");
}

// Starts the synth as node 1000 at time 0 and sends the text at block 1, when the unit has been
// built and knows "newir". The times assume 48000 Hz and blocks of 64, so the run must use the
// same. blocks must be at least 1, since blocks - 1 is unsigned and would wrap.
vorbel::scclient::Score
scoreFor(const std::string& def, int unitIndex, const std::string& text, uint64_t blocks,
         std::vector<std::pair<uint64_t, vorbel::scclient::OscMessage>> more) {
    using vorbel::scclient::OscMessage;
    const uint64_t tick = vorbel::scclient::nrtTicksPerBlock(48000, 64);
    vorbel::scclient::Score score;
    score.add(0, std::move(OscMessage("/s_new").add(def).add(1000).add(0).add(0)));
    score.add(vorbel::scclient::nrtTicksForBlock(1, tick),
              std::move(OscMessage("/u_cmd").add(1000).add(unitIndex).add("newir").add(text)));
    for (auto& [block, message] : more)
        score.add(vorbel::scclient::nrtTicksForBlock(block, tick), std::move(message));
    // The render lasts until the score's last message, so this one is there for its time, not for
    // the bus it sets.
    score.add(vorbel::scclient::nrtTicksForBlock(blocks - 1, tick),
              std::move(OscMessage("/c_set").add(0).add(0)));
    return score;
}

Rendered renderTexts(const TextsRender& render) {
    Rendered result;
    vorbel::scclient::TempDir dir("vorbel-offline-test");
    vorbel::render::RenderJob job;
    job.plugin = VORBEL_PLUGIN_PATH;
    job.rate = render.rate;
    job.block = render.block;
    // The length is given in blocks and in samples: 750 blocks of 64 are 48000 samples.
    job.length = {render.blocks, render.blocks * static_cast<uint64_t>(render.block)};
    job.input = render.input.empty() ? nullptr : &render.input;
    job.texts = render.texts;
    job.output = dir.file("out.wav");
    job.onPluginLine = [&](const std::string& line) { result.out += line + "\n"; };
    result.ok = vorbel::render::renderThroughServer(job, result.error);
    // Read while the temporary folder is still in scope; the caller gets samples, not a path.
    if (result.ok) result.samples = readMono(job.output);
    return result;
}

Rendered runScore(const vorbel::scclient::SynthDef& def, const vorbel::scclient::Score& score,
                  vorbel::scclient::NrtRun run) {
    Rendered result;
    vorbel::scclient::TempDir dir("vorbel-offline-test");
    vorbel::scclient::TempDir plugins("vorbel-offline-plugins");
    // The steps run in order and the first to fail ends the call, with its message in
    // result.error.
    if (!plugins.link(VORBEL_PLUGIN_PATH, "", result.error) ||
        !vorbel::scclient::writeSynthDefFile(dir.file(def.name() + ".scsyndef"), {def},
                                             result.error) ||
        !score.write(dir.file("score.osc"), result.error))
        return result;
    // These three fields replace whatever the caller set; the rest of run is passed on as it came.
    run.pluginDirs = {plugins.path(), vorbel::scclient::kStandardPluginDir};
    run.synthDefDir = dir.path();
    run.score = dir.file("score.osc");
    return runServer(run);
}

Rendered runServer(vorbel::scclient::NrtRun run) {
    Rendered result;
    vorbel::scclient::TempDir dir("vorbel-offline-test");
    run.output = dir.file("out.wav");
    // The callback refers to the local result, which is fine because runNonRealTime is called and
    // finished within this function. run is a copy, so the caller's own output and callback stay
    // as they were.
    run.onStdoutLine = [&](const std::string& line) { result.out += line + "\n"; };
    const vorbel::scclient::NrtResult ran = vorbel::scclient::runNonRealTime(run);
    result.ok = ran.succeeded();
    result.error = ran.error;
    if (result.ok) result.samples = readMono(run.output);
    return result;
}

} // namespace offline_test
