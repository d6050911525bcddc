// The texts in examples/, rendered through the real server, against the
// arithmetic they describe.
#include "OfflineSupport.h"

#include <cmath>

namespace offline_test {
namespace {

TEST(OfflineExamples, SineIs440HertzAtAFifth) {
    const Rendered r = renderTexts({{{0, example("sine.ll")}}, {}, 750}); // one second
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.samples.size(), 48000u);
    for (size_t t = 0; t < r.samples.size(); ++t)
        ASSERT_NEAR(r.samples[t], 0.2 * std::sin(2 * M_PI * 440.0 * double(t) / 48000.0), 2e-5)
            << t;
}

TEST(OfflineExamples, FilterIsAOnePoleLowPassThatKeepsItsStateAcrossRecompiles) {
    // The same text is sent at blocks 0 and 10, and with 64 samples a block the second takes over
    // around sample 640. The expected step response starts 0.05, 0.0975 and is almost 1 by then; a
    // state cleared by the recompile would drop it back to 0.05 and fail.
    const Rendered r = renderTexts({{{0, example("filter.ll")}, {10, example("filter.ll")}},
                                    std::vector<float>(1280, 1.0f),
                                    20});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.samples.size(), 1280u);
    for (size_t t = 0; t < r.samples.size(); ++t)
        ASSERT_NEAR(r.samples[t], 1.0 - std::pow(0.95, double(t + 1)), 1e-4) << t;
}

TEST(OfflineExamples, EchoRepeatsAQuarterSecondLaterAtHalfStrength) {
    // 400 blocks of 64 samples reach past sample 24000, so the second echo is covered too.
    std::vector<float> impulse(25600, 0.0f);
    impulse[0] = 1.0f;
    const Rendered r = renderTexts({{{0, example("echo.ll")}}, impulse, 400});
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.samples.size(), 25600u);
    for (size_t t = 0; t < r.samples.size(); ++t) {
        // A quarter second is 12000 samples. The echo feeds back, so the next one is half of a
        // half; powers of two are exact in float, which allows ASSERT_EQ.
        float expected = t == 0 ? 1.0f : t == 12000 ? 0.5f : t == 24000 ? 0.25f : 0.0f;
        ASSERT_EQ(r.samples[t], expected) << t;
    }
}

TEST(OfflineExamples, LaterTextUsesTheLibrarysHelperAndGlobalByName) {
    std::vector<float> input(128);
    for (size_t t = 0; t < input.size(); ++t)
        input[t] = float(t % 7) - 3.0f;
    // Both texts go in at block 0, the library first, because the second refers to names the first
    // defines.
    const Rendered r =
        renderTexts({{{0, example("library.ll")}, {0, example("uses-library.ll")}}, input, 2});
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.out, "Vorbel Tresk \nhooray for LLVM\nfailure in llvm, dsp offline!!!!!!\n")
        << "a library text has no my_dsp to run";
    ASSERT_EQ(r.samples.size(), 128u);
    for (size_t t = 0; t < r.samples.size(); ++t) {
        // An input of 3 is driven to 12 and comes out as 12/13, about 0.923; the result never
        // reaches 1.
        float driven = 4.0f * input[t];
        ASSERT_NEAR(r.samples[t], driven / (1.0f + std::fabs(driven)), 1e-6) << t;
    }
}

} // namespace
} // namespace offline_test
