// SuperCollider's own client: sclang, headless, builds SynthDefs with the
// Vorbel class that the real server plays; and the README's "Use it in
// SuperCollider" section, run line for line (offline: its messages become
// a score for scsynth -N).
#include "OfflineSupport.h"
#include "ReadmeBlocks.h"

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>
#include <unistd.h>

namespace offline_test {
namespace {

using vorbel::scclient::NrtRun;
using vorbel::scclient::TempDir;

const std::string kBanner = "Vorbel Tresk \nhooray for LLVM\n";

void spit(const std::string& file, const std::string& contents) {
    std::ofstream(file, std::ios::binary) << contents;
}

// Runs `code` in sclang, headless, from the project's folder, with a home
// of its own and the class library extended by `includePaths`; returns
// sclang's exit status, with what it printed in `printed`.
int runSclang(const TempDir& dir, const std::vector<std::string>& includePaths,
              const std::string& code, std::string& printed) {
    std::string conf = "includePaths:\n";
    for (const std::string& p : includePaths)
        conf += "  - " + p + "\n";
    conf += "excludePaths: []\npostInlineWarnings: false\n";
    spit(dir.file("sclang_conf.yaml"), conf);
    spit(dir.file("script.scd"), code);
    std::filesystem::create_directories(dir.file("home"));
    std::string cmd =
        "cd " + quoted(VORBEL_SOURCE_DIR) + " && HOME=" + quoted(dir.file("home")) +
        " QT_QPA_PLATFORM=offscreen" + (geteuid() == 0 ? " QTWEBENGINE_DISABLE_SANDBOX=1" : "") +
        " timeout 60 sclang -l " + quoted(dir.file("sclang_conf.yaml")) + " " +
        quoted(dir.file("script.scd")) + " >" + quoted(dir.file("sclang.out")) + " 2>&1 </dev/null";
    const int status = std::system(cmd.c_str());
    printed = slurp(dir.file("sclang.out"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SuperCollider, SclangBuildsSynthDefsWithTheClassThatTheServerPlays) {
    TempDir dir("vorbel-sclang-test");
    const std::string defs = dir.file("defs");
    std::filesystem::create_directories(defs);
    // Each input is made audio rate: the UGens of each SynthDef are printed.
    const std::string code =
        "SynthDef(\\withInput, { Out.ar(0, Vorbel.ar(SinOsc.ar(100))) }).writeDefFile(\"" + defs +
        "\");\n"
        "SynthDef(\\withoutInput, { Out.ar(0, Vorbel.ar) }).writeDefFile(\"" +
        defs +
        "\");\n"
        "[{ Vorbel.ar(SinOsc.kr(1)) }, { Vorbel.ar(0.5) }, { Vorbel.ar }].do { |f|\n"
        "  \"ugens: %\".format(SynthDef(\\probe, { Out.ar(0, f.value) }).children\n"
        "    .collect { |u| u.class.name }.join(\" \")).postln };\n"
        "0.exit;\n";
    std::string printed;
    ASSERT_EQ(runSclang(dir, {std::string(VORBEL_SOURCE_DIR) + "/Vorbel"}, code, printed), 0)
        << printed;
    EXPECT_NE(printed.find("ugens: SinOsc K2A Vorbel Out\n"
                           "ugens: DC Vorbel Out\n"
                           "ugens: DC Vorbel Out\n"),
              std::string::npos)
        << printed;

    // Both synths are SinOsc or DC, then Vorbel (unit 1), then Out.
    const std::string addHalf = textWriting("  %xslot = getelementptr float, ptr %in, i32 %i\n"
                                            "  %x = load float, ptr %xslot\n"
                                            "  %y = fadd float %x, 0.5\n");
    for (const std::string def : {"withInput", "withoutInput"}) {
        TempDir plugins("vorbel-sclang-plugins");
        std::string error;
        ASSERT_TRUE(plugins.link(VORBEL_PLUGIN_PATH, "", error)) << error;
        ASSERT_TRUE(scoreFor(def, 1, addHalf, 20).write(dir.file("score.osc"), error)) << error;
        NrtRun run;
        run.pluginDirs = {plugins.path(), vorbel::scclient::kStandardPluginDir};
        run.synthDefDir = defs;
        run.score = dir.file("score.osc");
        const Rendered r = runServer(run);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(r.out, kBanner) << def;
        ASSERT_EQ(r.samples.size(), 20u * 64) << def;
        for (size_t t = 64; t < r.samples.size(); ++t) {
            const double in =
                def == "withInput" ? std::sin(2 * M_PI * 100.0 * double(t) / 48000) : 0;
            ASSERT_NEAR(r.samples[t], in + 0.5, 1e-4) << def << ", sample " << t;
        }
    }
}

std::vector<std::string> readmeBlocks(const std::string& heading, const std::string& language) {
    return vorbel::testsupport::readmeBlocks(std::string(VORBEL_SOURCE_DIR) + "/README.md", heading,
                                             language);
}

TEST(SuperCollider, TheReadmeSectionRunsAsWritten) {
    const std::vector<std::string> shell = readmeBlocks("Use it in SuperCollider", "sh");
    const std::vector<std::string> sclang =
        readmeBlocks("Use it in SuperCollider", "supercollider");
    ASSERT_EQ(shell.size(), 1u);
    ASSERT_EQ(sclang.size(), 1u);

    // The shell lines run where "build" is this build, installing under a
    // folder of the test's own.
    TempDir dir("vorbel-readme-test");
    std::filesystem::create_directory_symlink(VORBEL_BUILD_DIR, dir.file("build"));
    const std::string root = dir.file("root");
    const std::string cmd = "cd " + quoted(dir.path()) + " && DESTDIR=" + quoted(root) +
                            " sh -e -c " + quoted(shell[0]) + " >" +
                            quoted(dir.file("install.out")) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << slurp(dir.file("install.out"));
    const std::string installed = root + VORBEL_EXTENSIONS_DIR;
    EXPECT_TRUE(std::filesystem::is_regular_file(installed + "/Vorbel.so")) << installed;
    EXPECT_TRUE(std::filesystem::is_regular_file(installed + "/Vorbel.sc")) << installed;

    // The sclang lines run against a server that records what it is sent
    // as a score, which the real server then plays with what was installed.
    const std::string score = dir.file("score.osc");
    const std::string code = "s = ScoreServer(\\score, NetAddr(\"127.0.0.1\", 57199));\n"
                             "Server.default = s;\n" +
                             sclang[0] + ";\n" + // a region of its own, as in the editor
                             "fork { 0.5.wait; s.writeScore(\"" + score + "\"); 0.exit };\n";
    std::string printed;
    ASSERT_EQ(runSclang(dir, {installed, std::string(VORBEL_SOURCE_DIR) + "/tests/offline/sclang"},
                        code, printed),
              0)
        << printed;
    NrtRun run;
    run.pluginDirs = {installed, vorbel::scclient::kStandardPluginDir};
    run.score = score;
    const Rendered r = runServer(run);
    ASSERT_TRUE(r.ok) << r.error << "\n" << printed;
    EXPECT_EQ(r.out, kBanner);

    // Silence until the block in which the text arrived, then the sine of
    // examples/sine.ll from its first sample.
    size_t start = 0;
    while (start < r.samples.size() && r.samples[start] == 0.0f)
        ++start;
    ASSERT_LT(start, r.samples.size()) << "the text never ran";
    --start; // the sine's first sample is 0
    EXPECT_EQ(start % 64, 0u);
    EXPECT_GT(r.samples.size() - start, 24000u);
    for (size_t t = start; t < r.samples.size(); ++t)
        ASSERT_NEAR(r.samples[t], 0.2 * std::sin(2 * M_PI * 440.0 * double(t - start) / 48000.0),
                    2e-5)
            << t;
}

} // namespace
} // namespace offline_test
