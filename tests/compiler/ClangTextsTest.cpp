// Texts produced by clang from C DSP functions compile, run like the same C
// compiled natively, and can follow one another.
#include "CompilerTestSupport.h"

#include <cmath>
#include <fstream>
#include <sstream>

extern "C" {
void native_onepole(int32_t, const float*, float*, int64_t, float*, int32_t, float*, int32_t);
void native_sine(int32_t, const float*, float*, int64_t, float*, int32_t, float*, int32_t);
void native_echo(int32_t, const float*, float*, int64_t, float*, int32_t, int32_t*, int32_t);
}

namespace {

std::string fixture(const std::string& name)
{
    std::ifstream file(std::string(VORBEL_FIXTURE_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

struct Clang {
    const char* base;
    DspFunction native;
};

const Clang kFunctions[] = {
    {"onepole", reinterpret_cast<DspFunction>(&native_onepole)},
    {"sine", reinterpret_cast<DspFunction>(&native_sine)},
    {"echo", reinterpret_cast<DspFunction>(&native_echo)},
};

// Runs both for a few blocks over a test signal, each with its own buffers.
void expectSameOutput(DspFunction jitted, DspFunction native, const std::string& what)
{
    constexpr int32_t kBlock = 64, kRate = 1000;
    std::vector<float> memoryA(kRate, 0.0f), memoryB(kRate, 0.0f);
    std::vector<float> stateA(100, 0.0f), stateB(100, 0.0f);
    std::vector<float> in(kBlock), outA(kBlock), outB(kBlock);
    int64_t count = 0;
    for (int block = 0; block < 20; ++block, count += kBlock) {
        for (int i = 0; i < kBlock; ++i) in[i] = std::sin(0.05f * float(count + i));
        jitted(kBlock, in.data(), outA.data(), count, memoryA.data(), kRate, stateA.data(), 100);
        native(kBlock, in.data(), outB.data(), count, memoryB.data(), kRate, stateB.data(), 100);
        for (int i = 0; i < kBlock; ++i)
            ASSERT_NEAR(outA[i], outB[i], 1e-5f) << what << " block " << block << " sample " << i;
    }
}

TEST(ClangTexts, RunLikeTheNativelyCompiledC)
{
    for (const char* level : {"O0", "O2"}) {
        for (const Clang& function : kFunctions) {
            std::string name = std::string(function.base) + "." + level + ".ll";
            LLVMCompiler compiler;
            Outcome outcome = send(compiler, fixture(name));
            ASSERT_NE(outcome.dsp, nullptr) << name << "\n" << outcome.printed;
            EXPECT_EQ(outcome.printed, "");
            expectSameOutput(outcome.dsp, function.native, name);
        }
    }
}

// Rebuilding with other options and resending is the live-coding loop: the
// same libm declaration with other hints, the same text-local helper again.
TEST(ClangTexts, FollowOneAnotherInOneModule)
{
    LLVMCompiler compiler;
    std::vector<DspFunction> compiled;
    for (int round = 0; round < 2; ++round)
        for (const char* level : {"O2", "O0"})
            for (const Clang& function : kFunctions) {
                std::string name = std::string(function.base) + "." + level + ".ll";
                Outcome outcome = send(compiler, fixture(name));
                ASSERT_NE(outcome.dsp, nullptr) << name << "\n" << outcome.printed;
                compiled.push_back(outcome.dsp);
            }
    // The earliest entry points still run like the C.
    for (size_t i = 0; i < 3; ++i)
        expectSameOutput(compiled[i], kFunctions[i].native, kFunctions[i].base);
}

} // namespace
