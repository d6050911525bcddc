// vorbel-render run as a program, with the built plug-in in the real server.
#include "OfflineSupport.h"

#include <sndfile.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

namespace offline_test {
namespace {

// Runs the renderer through the shell in a scratch folder and judges it by its exit code, its two
// output streams and the WAV file it leaves. A test first writes its texts and input there; run()
// then builds the command line, waits for the program and copies both streams into a ProgramRun,
// and readWav loads the result for comparison. The runs of one test share the folder, so a file
// left by one run is still there for the next.
struct ProgramRun {
    int exitCode;
    std::string out;
    std::string err;
};

// When libsndfile can't open the file, opened stays false and samples stays empty, so a test
// asserts opened before it trusts the rest.
struct Wav {
    bool opened = false;
    SF_INFO info{};
    std::vector<float> samples;
};

Wav readWav(const std::string& file) {
    Wav w;
    SNDFILE* f = sf_open(file.c_str(), SFM_READ, &w.info);
    if (!f) return w;
    w.opened = true;
    // libsndfile counts a frame as one sample for each channel, and sf_readf_float takes frames,
    // so the buffer needs frames times channels floats: 100 stereo frames fill 200.
    w.samples.resize(static_cast<size_t>(w.info.frames * w.info.channels));
    sf_readf_float(f, w.samples.data(), w.info.frames);
    sf_close(f);
    return w;
}

// Returns void because ASSERT_NE needs that; a failed open ends only this helper, and the calling
// test runs on. The length of interleaved must be a multiple of channels, which must not be 0: 200
// floats in 2 channels are written as 100 frames.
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

// y = in + level
std::string levelText(const std::string& level) {
    // The level is pasted into the IR as a literal, and LLVM rejects a decimal that a float can't
    // hold exactly: "0.25" and "0.125" parse, "0.1" would not.
    return textWriting("  %xslot = getelementptr float, ptr %in, i32 %i\n"
                       "  %x = load float, ptr %xslot\n"
                       "  %y = fadd float %x, " +
                       level + "\n");
}

class RenderCli : public ::testing::Test {
protected:
    // Runs in the scratch folder, so the default output lands there.
    ProgramRun run(const std::vector<std::string>& args,
                   const std::string& exe = VORBEL_RENDER_EXE) {
        // The && keeps the program from running in the wrong folder if cd fails. The executable
        // must be an absolute path, or found from the scratch folder.
        std::string cmd = "cd " + quoted(dir.path()) + " && " + quoted(exe);
        for (auto& a : args)
            cmd += " " + quoted(a);
        // Each run overwrites these two files, so their contents are copied into the result before
        // the next run starts.
        cmd += " >" + quoted(path("stdout")) + " 2>" + quoted(path("stderr"));
        int status = std::system(cmd.c_str());
        // system() returns a wait status, not the exit code. One that is not a normal exit becomes
        // -1, which matches no code the tests expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, slurp(path("stdout")),
                slurp(path("stderr"))};
    }
    std::vector<std::string> withPlugin(std::vector<std::string> args) {
        args.insert(args.begin(), {"--plugin", VORBEL_PLUGIN_PATH});
        return args;
    }
    std::string path(const std::string& name) const { return dir.file(name); }
    std::string write(const std::string& name, const std::string& contents) const {
        // The stream is a temporary, destroyed at the end of this statement, so the contents are
        // flushed and the file closed before a program is started on it.
        std::ofstream(path(name), std::ios::binary) << contents;
        return path(name);
    }

    vorbel::scclient::TempDir dir{"vorbel-render-test"};
};

// The codes form a contract: 2 with the usage line when the command line itself is refused, 1 with
// the path on stderr when a named file can't be used, and 0 for a finished render.
TEST_F(RenderCli, ExitCodes) {
    const std::string text = write("level.ll", levelText("0.25"));
    const std::string notAPlugin = write("not-a-plugin.so", "not a shared object");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        int code;
        std::string stderrHas;
    };
    const std::string usage = "usage: vorbel-render";
    // The rows that get past option checking all give --blocks, so a render that does start lasts
    // one or two blocks instead of the default two seconds.
    const Case cases[] = {
        {"no arguments", {}, 2, usage},
        {"unknown option", {"--bogus"}, 2, usage},
        {"live is gone", {"--live", text}, 2, usage},
        {"missing value", {"--rate"}, 2, usage},
        {"bad number", {"--block", "0"}, 2, usage},
        {"block the server would round", {"--block", "48"}, 2, usage},
        {"negative rate", {"--rate", "-1"}, 2, usage},
        {"fractional rate", {"--rate", "44100.5"}, 2, usage},
        {"rate too high", {"--rate", "1e300"}, 2, usage},
        {"too many seconds", {"--seconds", "1e12"}, 2, usage},
        {"too many blocks", {"--blocks", "18446744073709551615"}, 2, usage},
        {"seconds and blocks", {"--seconds", "1", "--blocks", "2"}, 2, usage},
        {"bad --at", {"--at", "x:" + text}, 2, usage},
        {"two files", {text, text}, 2, usage},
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
        // The row without arguments must stay empty, so it alone goes without --plugin. Making one
        // side a std::string compares the characters, not two pointers.
        ProgramRun r = run(c.what == std::string("no arguments") ? c.args : withPlugin(c.args));
        EXPECT_EQ(r.exitCode, c.code) << c.what << "\n" << r.err;
        EXPECT_NE(r.err.find(c.stderrHas), std::string::npos) << c.what << "\n" << r.err;
    }
    // One path doesn't exist and the other is a file that isn't a shared library; both must fail
    // with 1 and name the path. No other run writes none.wav, so finding it would mean a failed
    // render left it.
    for (const std::string& plugin : {path("absent.so"), notAPlugin}) {
        ProgramRun r =
            run({"--plugin", plugin, "--blocks", "1", "--output", path("none.wav"), text});
        EXPECT_EQ(r.exitCode, 1) << plugin;
        EXPECT_NE(r.err.find(plugin), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path("none.wav"))) << "a failed render leaves no file";
    }
}

TEST_F(RenderCli, RendersTextsAtTheirBlocksOverTheInput) {
    std::vector<float> stereo;
    for (int i = 0; i < 100; ++i) {
        stereo.push_back(0.5f);  // first channel: the one fed in
        stereo.push_back(-0.5f); // second channel: ignored
    }
    // The input file says 48000 Hz while the render runs at 44100, and input frame i is still
    // expected at output sample i: the input is not resampled.
    writeWav(path("in.wav"), 2, stereo);
    const std::string first = write("first.ll", levelText("0.25"));
    const std::string later = write("later.ll", levelText("0.125"));

    ProgramRun r =
        run(withPlugin({"--block", "32", "--blocks", "8", "--rate", "44100", "--input",
                        path("in.wav"), "--at", "5:" + later, "--output", path("out.wav"), first}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The whole of stdout is compared, so the second text must not print the banner again.
    EXPECT_EQ(r.out, "Vorbel Tresk \nhooray for LLVM\n");

    Wav w = readWav(path("out.wav"));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.info.channels, 1);
    EXPECT_EQ(w.info.samplerate, 44100);
    EXPECT_EQ(w.info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // 8 blocks of 32 samples, although the input has only 100 frames.
    ASSERT_EQ(w.samples.size(), 256u);
    for (size_t i = 0; i < w.samples.size(); ++i) {
        float in = i < 100 ? 0.5f : 0.0f; // zero-padded past the input's end
        // The second text starts with block 5, at sample 160. So sample 99 is 0.75, sample 100 is
        // 0.25 since the input has ended, and sample 160 is 0.125.
        float level = i < 5 * 32 ? 0.25f : 0.125f;
        ASSERT_FLOAT_EQ(w.samples[i], in + level) << "sample " << i;
    }
}

TEST_F(RenderCli, DefaultsToTwoSecondsAndVorbelWav) {
    const std::string text = write("sine.ll", example("sine.ll"));
    ProgramRun r = run(withPlugin({text}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    Wav w = readWav(path("vorbel.wav"));
    ASSERT_TRUE(w.opened);
    EXPECT_EQ(w.info.samplerate, 48000);
    // 2 seconds at 48000 Hz.
    EXPECT_EQ(w.info.frames, 96000);

    r = run(withPlugin({"--seconds", "0.01", "--output", "short.wav", text}));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // 0.01 seconds is 480 samples, or 7.5 blocks of 64: the file ends at the length asked for, not
    // at a whole block.
    EXPECT_EQ(readWav(path("short.wav")).info.frames, 480);
}

TEST_F(RenderCli, LoadsThePluginBesideTheExecutableByDefault) {
    std::filesystem::create_directories(path("bin"));
    const std::string exe = path("bin/vorbel-render");
    // The program is copied into a folder that holds no plug-in yet, so the first run has nothing
    // to find beside it.
    std::filesystem::copy_file(VORBEL_RENDER_EXE, exe);
    const std::string text = write("level.ll", levelText("0.25"));

    ProgramRun missing = run({"--blocks", "1", text}, exe);
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find(path("bin/Vorbel.so")), std::string::npos) << missing.err;

    // Only this link changes between the two runs, so it alone decides whether the render
    // succeeds.
    std::filesystem::create_symlink(VORBEL_PLUGIN_PATH, path("bin/Vorbel.so"));
    ProgramRun found = run({"--blocks", "1", text}, exe);
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_EQ(found.out, "Vorbel Tresk \nhooray for LLVM\n");
    // One block at the default size is 64 samples, each silence plus 0.25, which is exact in float
    // and can be compared for equality.
    EXPECT_EQ(readWav(path("vorbel.wav")).samples, std::vector<float>(64, 0.25f));
}

} // namespace
} // namespace offline_test
