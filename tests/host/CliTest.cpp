// vorbel-host run as a program, with the CLI test plug-in standing in for
// the real one.
#include "TestFiles.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdlib>
#include <sys/wait.h>
#include <vector>

namespace {

struct ProgramRun {
    // -1 when the shell did not end by a normal exit or could not be started. A host killed by a
    // signal may instead show up as 128 plus the signal number, because the shell reports its
    // child's death that way.
    int exitCode;
    std::string out;
    std::string err;
};

// Single quotes make the shell take every character literally, except the quote itself. That one
// closes the string, adds an escaped quote and opens it again, so it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A file that cannot be opened gives an empty string, the same as a program that printed nothing.
std::string slurp(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Wav {
    // Tells a file that could not be read from one that holds no samples.
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples;
};

Wav readWav(const std::string& file) {
    Wav w;
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &w.info);
    if (!f) return w;
    w.opened = true;
    // libsndfile's readf and writef calls count frames, not samples, so the buffer must hold
    // frames times channels floats.
    w.samples.resize(static_cast<size_t>(w.info.frames * w.info.channels));
    sf_readf_float(f, w.samples.data(), w.info.frames);
    sf_close(f);
    return w;
}

// Returns void because ASSERT_NE needs that. A failed assertion leaves only this function, and the
// calling test goes on. The sample count should be a multiple of channels, since the division
// drops a partial last frame: 200 samples in 2 channels are 100 frames.
void writeWav(const std::string& file, int channels, const std::vector<float>& interleaved) {
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = channels;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(file.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_float(f, interleaved.data(), static_cast<sf_count_t>(interleaved.size() / channels));
    sf_close(f);
}

class Cli : public ScratchDir {
protected:
    // Runs in the scratch directory, so the default output lands there.
    ProgramRun runHost(const std::vector<std::string>& args,
                       const std::string& exe = VORBEL_HOST_EXE) {
        // The host does not start if the cd fails. A relative exe would be looked up from the
        // scratch directory, not from where the tests were started.
        std::string cmd = "cd " + quoted(dir.string()) + " && " + quoted(exe);
        for (auto& a : args)
            cmd += " " + quoted(a);
        // Each run overwrites these two files, so their contents are copied into the result before
        // another run can start.
        cmd += " >" + quoted(path("stdout")) + " 2>" + quoted(path("stderr"));
        int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")),
                slurp(path("stderr"))};
    }
    // Takes the list by value, so the caller's own arguments stay as they were.
    std::vector<std::string> withPlugin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugin", CLI_TEST_PLUGIN});
        return args;
    }
};

TEST_F(Cli, ExitCodes) {
    const std::string text = write("level.txt", "0.25");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string stderrHas;
    };
    // A command line that cannot be accepted ends with 2 and the usage text. A file that cannot be
    // used ends with 1 and a message naming its path. The rows with good options pass --blocks to
    // keep the render short, as the default length is two seconds.
    const Case cases[] = {
        {"unknown option", {"--bogus"}, 2, "usage: vorbel-host"},
        {"missing value", {"--rate"}, 2, "usage: vorbel-host"},
        {"bad number", {"--block", "0"}, 2, "usage: vorbel-host"},
        {"negative rate", {"--rate", "-1"}, 2, "usage: vorbel-host"},
        {"seconds and blocks", {"--seconds", "1", "--blocks", "2"}, 2, "usage: vorbel-host"},
        {"bad --at", {"--at", "x:" + text}, 2, "usage: vorbel-host"},
        {"two files", {text, text}, 2, "usage: vorbel-host"},
        {"missing FILE", {"--blocks", "1", path("nope.ll")}, 1, path("nope.ll")},
        {"missing --at file",
         {"--blocks", "1", "--at", "3:" + path("late.ll")},
         1,
         path("late.ll")},
        {"missing input", {"--blocks", "1", "--input", path("in.wav")}, 1, path("in.wav")},
        {"input not audio", {"--blocks", "1", "--input", text}, 1, text},
        {"unwritable output",
         {"--blocks", "1", "--output", path("no/dir/out.wav")},
         1,
         path("no/dir/out.wav")},
        {"success", {"--blocks", "2", text}, 0, ""},
    };
    for (const Case& c : cases) {
        // The plug-in is named for every row, so a failure comes from the row's own arguments and
        // not from a missing default plug-in.
        ProgramRun r = runHost(withPlugin(c.args));
        EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.what << "\n" << r.err;
    }
    // Calls runHost directly, because withPlugin would add the plug-in that does exist.
    ProgramRun missingPlugin = runHost({"--plugin", path("absent.so"), "--blocks", "1"});
    EXPECT_EQ(missingPlugin.exitCode, 1);
    EXPECT_NE(missingPlugin.err.find(path("absent.so")), std::string::npos);
}

TEST_F(Cli, RendersTextsAtTheirBlocksOverTheInput) {
    std::vector<float> stereo;
    // 100 frames end inside a block: three blocks of 32 cover 96, so the fourth takes 4 input
    // samples and 28 zeros.
    for (int i = 0; i < 100; ++i) {
        stereo.push_back(0.5f);  // first channel: the one fed in
        stereo.push_back(-0.5f); // second channel: ignored
    }
    writeWav(path("in.wav"), 2, stereo);
    const std::string first = write("first.txt", "0.25");
    const std::string later = write("later.txt", "0.125");

    ProgramRun r = runHost(
        withPlugin({"--block", "32", "--blocks", "8", "--rate", "44100", "--input", path("in.wav"),
                    "--at", "5:" + later, "--output", path("out.wav"), first}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The level lines come from stage 3 of the command, so they also show that both texts were
    // carried out, and in block order.
    EXPECT_EQ(r.out, "cli test plug-in loaded\ncli test plug-in: level 0.25\n"
                     "cli test plug-in: level 0.125\n");

    Wav w = readWav(path("out.wav"));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.info.channels, 1);
    // The input file says 48000 and the render runs at 44100, yet the loop below expects input
    // samples one for one: the input is not resampled.
    EXPECT_EQ(w.info.samplerate, 44100);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(w.samples.size(), 256u);
    // Eight blocks of 32 give 256 samples. 0 to 99 hold 0.5 + 0.25 = 0.75, 100 to 159 hold 0.25
    // alone, and from 160, the start of block 5 counted from 0, they hold 0.125. A text that took
    // effect one block late would fail at its first sample.
    for (size_t i = 0; i < w.samples.size(); ++i) {
        float in = i < 100 ? 0.5f : 0.0f; // zero-padded past the input's end
        float level = i < 5 * 32 ? 0.25f : 0.125f;
        ASSERT_FLOAT_EQ(w.samples[i], in + level) << "sample " << i;
    }
}

TEST_F(Cli, DefaultsToTwoSecondsAndVorbelWav) {
    ProgramRun r = runHost(withPlugin({}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Wav w = readWav(path("vorbel.wav"));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.info.samplerate, 48000);
    // Two seconds at 48000 frames per second.
    EXPECT_EQ(w.info.frames, 96000);

    r = runHost(withPlugin({"--seconds", "0.01", "--output", "short.wav"}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 0.01 s at 48000 is 480 frames, seven and a half blocks of 64, so the length is not rounded
    // up to whole blocks. The relative output name resolves in the scratch directory because
    // runHost changes to it.
    EXPECT_EQ(readWav(path("short.wav")).info.frames, 480);
}

TEST_F(Cli, LoadsThePluginBesideTheExecutableByDefault) {
    std::filesystem::create_directories(dir / "bin");
    const std::string exe = path("bin/vorbel-host");
    // The copy gets a directory of its own, so the first run finds no plug-in beside it and must
    // name the path it tried.
    std::filesystem::copy_file(VORBEL_HOST_EXE, exe);

    ProgramRun missing = runHost({"--blocks", "1"}, exe);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(path("bin/Vorbel.so")), std::string::npos) << missing.err;

    std::filesystem::copy_file(CLI_TEST_PLUGIN, path("bin/Vorbel.so"));
    ProgramRun found = runHost({"--blocks", "1"}, exe);
    EXPECT_EQ(found.exitCode, 0) << found.err;
    // No text was given, so only the load line appears and no level line follows.
    EXPECT_EQ(found.out, "cli test plug-in loaded\n");
}

TEST_F(Cli, LiveRunWritesTheWholeLength) {
    const std::string text = write("level.txt", "1");
    ProgramRun r = runHost(withPlugin({"--live", "--blocks", "20", text}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Wav w = readWav(path("vorbel.wav"));
    // 64 is the default block size, as no --block is passed.
    ASSERT_EQ(w.samples.size(), 20u * 64u);
    // Only the last sample is checked, because in a live run the block where the level changes
    // depends on timing. Stage 2 sleeps 3 ms and 1280 samples at 48000 last about 27 ms, which
    // leaves time for the change. Without an input, the sample is the level itself.
    EXPECT_EQ(w.samples.back(), 1.0f) << "the text never took effect";
}

} // namespace
