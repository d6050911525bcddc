// The texts in examples/, rendered through the host, against the arithmetic
// they describe.
#include "PluginTestSupport.h"

#include <sndfile.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>

namespace plugin_test {
namespace {

// A file that can't be opened yields an empty text. That marks the test as failed but does not
// stop it, so the caller goes on with an empty string.
std::string example(const std::string& name)
{
    std::ifstream file(std::string(VORBEL_EXAMPLES_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

class Examples : public PluginTest {
protected:
    // Runs `blocks` blocks, feeding input(t) and collecting the first output.
    std::vector<float> render(Vorbel* unit, int blocks, const std::function<float(int64_t)>& input)
    {
        std::vector<float> rendered;
        for (int b = 0; b < blocks; ++b) {
            // Time is counted from the samples collected in this call, so t starts at 0 again in
            // each render. The output is copied after every block because the next one overwrites
            // it.
            const int64_t start = int64_t(rendered.size());
            for (int i = 0; i < 64; ++i) in(unit)[i] = input(start + i);
            host().runBlocks(1);
            rendered.insert(rendered.end(), out(unit), out(unit) + 64);
        }
        return rendered;
    }
};

float silence(int64_t) { return 0.0f; }

TEST_F(Examples, SineIs440HertzAtAFifth)
{
    Vorbel* unit = make({1, 1, 48000.0});
    // Running no blocks here makes sample 0 of the rendering the first one the function computes.
    // A block run by sendIr would shift the phase by 64 samples.
    ASSERT_EQ(sendIr(unit, example("sine.ll"), 0), "");
    // 750 blocks of 64 samples are 48000, one second at the rate given above.
    std::vector<float> y = render(unit, 750, silence); // one second
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], 0.2 * std::sin(2 * M_PI * 440.0 * double(t) / 48000.0), 2e-5) << t;
}

TEST_F(Examples, FilterIsAOnePoleLowPassThatKeepsItsStateAcrossRecompiles)
{
    Vorbel* unit = make();
    ASSERT_EQ(sendIr(unit, example("filter.ll"), 0), "");
    // For a constant input of 1 the expected output is 1 - 0.95^(t + 1): 0.05 at t = 0, 0.0975 at
    // t = 1, and so on towards 1.
    auto step = [](int64_t) { return 1.0f; };
    std::vector<float> y = render(unit, 10, step);
    // The same text is compiled again after 640 samples, and no block runs in between. If the
    // state were lost, the output would drop back to 0.05 at t = 640.
    ASSERT_EQ(sendIr(unit, example("filter.ll"), 0), "");
    std::vector<float> more = render(unit, 10, step);
    y.insert(y.end(), more.begin(), more.end());
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], 1.0 - std::pow(0.95, double(t + 1)), 1e-4) << t;
}

TEST_F(Examples, EchoRepeatsAQuarterSecondLaterAtHalfStrength)
{
    Vorbel* unit = make({1, 1, 48000.0});
    ASSERT_EQ(sendIr(unit, example("echo.ll"), 0), "");
    auto impulse = [](int64_t t) { return t == 0 ? 1.0f : 0.0f; };
    // At 48000 Hz a quarter second is 12000 samples, so echoes fall at 12000 and 24000, and the
    // next would be at 36000, past the end. Halving is exact in a float, so the comparison needs
    // no tolerance.
    std::vector<float> y = render(unit, 400, impulse); // 25600 samples
    for (size_t t = 0; t < y.size(); ++t) {
        float expected = t == 0 ? 1.0f : t == 12000 ? 0.5f : t == 24000 ? 0.25f : 0.0f;
        ASSERT_EQ(y[t], expected) << t;
    }
}

TEST_F(Examples, LaterTextUsesTheLibrarysHelperAndGlobalByName)
{
    Vorbel* unit = make();
    // The failure concerns only the missing function. What the library defines has to stay behind,
    // because the next text refers to it by name, so the order of the two sends matters.
    EXPECT_EQ(sendIr(unit, example("library.ll"), 0), "failure in llvm, dsp offline!!!!!!\n")
        << "a library text has no my_dsp to run";
    ASSERT_EQ(sendIr(unit, example("uses-library.ll"), 0), "");
    // The input steps from -3 to 3 to try both signs. At 3 it is driven to 12, and the result is
    // 12 / 13, about 0.923.
    std::vector<float> y = render(unit, 2, [](int64_t t) { return float(t % 7) - 3.0f; });
    for (size_t t = 0; t < y.size(); ++t) {
        float driven = 4.0f * (float(t % 7) - 3.0f);
        ASSERT_NEAR(y[t], driven / (1.0f + std::fabs(driven)), 1e-6) << t;
    }
}

// The main command's road: vorbel-host renders a text to a WAV file.
TEST(ExamplesThroughTheCommandLine, SineRendersToAWavFile)
{
    const std::string wav = testing::TempDir() + "vorbel-sine.wav";
    // Only the standard output is thrown away; error messages still reach the test log.
    const std::string command = std::string(VORBEL_HOST_EXE) + " --plugin " + VORBEL_PLUGIN_PATH +
                                " --seconds 0.5 --output " + wav + " " + VORBEL_EXAMPLES_DIR +
                                "/sine.ll > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    SF_INFO info{};
    SNDFILE* file = sf_open(wav.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    EXPECT_EQ(info.samplerate, 48000);
    EXPECT_EQ(info.channels, 1);
    // Half a second at 48000 Hz, which is exactly 375 blocks of 64, so no partial block is needed.
    EXPECT_EQ(info.frames, 24000);
    EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    std::vector<float> y(size_t(info.frames));
    EXPECT_EQ(sf_readf_float(file, y.data(), info.frames), info.frames);
    sf_close(file);
    // The file holds floats, so nothing is rounded on the way, and the tolerance can be the one
    // used for the direct rendering.
    for (size_t t = 0; t < y.size(); ++t)
        ASSERT_NEAR(y[t], 0.2 * std::sin(2 * M_PI * 440.0 * double(t) / 48000.0), 2e-5) << t;
}

} // namespace
} // namespace plugin_test
