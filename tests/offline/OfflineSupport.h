// Renders through the real server offline (scsynth -N) for the tests: texts
// through vorbel-render's library, or any SynthDef and score with the built
// Vorbel.so in the server's plug-in folder.
#pragma once

#include "NonRealTime.h"
#include "Score.h"
#include "ServerRender.h"
#include "SynthDefWriter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace offline_test {

struct Rendered {
    bool ok = false;
    std::string error;
    std::vector<float> samples;
    std::string out; // what the plug-in printed, a newline after each line
};

// `s` quoted for the shell.
std::string quoted(const std::string& s);
// The contents of `file`.
std::string slurp(const std::string& file);

// The text of examples/`name`.
std::string example(const std::string& name);

// IR texts for the tests. A text whose my_dsp writes `body(i)` into every
// output slot: `body` is IR that ends by defining %y (float) from %i (i32),
// %in, %count, %memory, %memorySize, %state.
std::string textWriting(const std::string& body);
// out[i] = value
std::string constantText(float value);

struct TextsRender {
    std::vector<vorbel::render::TextForBlock> texts;
    std::vector<float> input; // empty: no input, silence
    uint64_t blocks = 10;
    int32_t rate = 48000;
    int32_t block = 64;
};
// Renders as vorbel-render does: sample 0 is the first sample of block 0.
Rendered renderTexts(const TextsRender& render);

// out[i] = in[i]
std::string passThrough();

// Starts `def` at block 0 (node 1000), sends `text` to its unit `unitIndex`
// for block 1, sends `more` for their blocks, and runs `blocks` blocks
// (48 kHz, 64 samples a block).
vorbel::scclient::Score
scoreFor(const std::string& def, int unitIndex, const std::string& text, uint64_t blocks,
         std::vector<std::pair<uint64_t, vorbel::scclient::OscMessage>> more = {});

// Runs `def` (saved as a file the server loads at start) and `score`;
// `run` says everything else but the plug-in folder, the defs and the files.
Rendered runScore(const vorbel::scclient::SynthDef& def, const vorbel::scclient::Score& score,
                  vorbel::scclient::NrtRun run);
// Runs `run` as it is, but for its output file and its lines.
Rendered runServer(vorbel::scclient::NrtRun run);

} // namespace offline_test
