// Shared by the compiler tests: send a text, see what it printed.
#pragma once

#include "LLVMCompiler.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// The contract's full parameter list, for texts that need all of it.
#define DSP_HEAD                                                                                   \
    "define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, "      \
    "i32 %ss)"

struct Outcome {
    DspFunction dsp = nullptr;
    std::string printed;
};

inline Outcome send(LLVMCompiler& compiler, std::string text)
{
    testing::internal::CaptureStdout();
    Outcome outcome;
    outcome.dsp = compiler.compute(text.data());
    outcome.printed = testing::internal::GetCapturedStdout();
    return outcome;
}

// Sends each text, expecting each to be accepted.
inline void sendAll(LLVMCompiler& compiler, const std::vector<std::string>& texts)
{
    for (const std::string& text : texts) {
        Outcome outcome = send(compiler, text);
        ASSERT_EQ(outcome.printed, "") << "while sending:\n" << text;
    }
}

// Runs one block of `n` samples and returns the first output sample.
inline float firstSample(DspFunction dsp, int32_t n = 1, int64_t count = 0)
{
    std::vector<float> in(n > 0 ? n : 1, 0.25f), out(n > 0 ? n : 1, -1.0f);
    std::vector<float> memory(64, 0.0f), state(100, 0.0f);
    dsp(n, in.data(), out.data(), count, memory.data(), 64, state.data(), 100);
    return out[0];
}

// A helper that triples its argument.
inline const std::string kHelper = "define float @helper(float %x) {\n  %y = fmul float %x, 3.0\n"
                                   "  ret float %y\n}\n";

// A "my_dsp" that writes `expr` (IR computing %v, a float) to out[0].
inline std::string dspWriting(const std::string& body)
{
    return std::string(DSP_HEAD) + " {\n" + body + "\n  store float %v, ptr %out\n  ret void\n}\n";
}
