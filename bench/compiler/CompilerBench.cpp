// The IR compiler's speed and memory: steady-state compute, compiles as the
// persistent module grows, resident growth per recompile, and compute's own
// work against a bare LLJIT add-and-lookup of the same module.
#include "BenchTable.h"
#include "LLVMCompiler.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/SourceMgr.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using vorbel::bench::median;
using vorbel::bench::row;
using vorbel::bench::seconds;

namespace {

struct Text {
    const char* file;
    const char* name; // as it appears in the table
};
const Text kHand{"tone.ll", "55-line hand text"};
const Text kClang{"voice.O2.ll", "152-line clang -O2 text"};

std::string readText(const Text& text)
{
    std::ifstream file(std::string(VORBEL_BENCH_TEXTS) + "/" + text.file);
    std::stringstream contents;
    contents << file.rdbuf();
    return contents.str();
}

// Compiles `text` once, failing the benchmark when it is refused.
bool accepted(benchmark::State& state, LLVMCompiler& compiler, std::string& text)
{
    if (compiler.compute(text.data())) return true;
    state.SkipWithError("the text was refused; see the failure printed above");
    return false;
}

// A JIT made like the compiler's, fed the text parsed once: the least any
// compile of it can cost.
struct BareJit {
    llvm::orc::ThreadSafeContext context{std::make_unique<llvm::LLVMContext>()};
    std::unique_ptr<llvm::orc::LLJIT> jit;
    std::unique_ptr<llvm::Module> parsed;
    int added = 0;

    explicit BareJit(const std::string& text)
    {
        auto machine = LLVMCompiler::machineForTexts();
        if (!machine) {
            llvm::consumeError(machine.takeError());
            return;
        }
        auto built = llvm::orc::LLJITBuilder().setJITTargetMachineBuilder(*machine).create();
        if (!built) {
            llvm::consumeError(built.takeError());
            return;
        }
        jit = std::move(*built);
        llvm::SMDiagnostic error;
        parsed = llvm::parseAssemblyString(text, error, *context.getContext());
        if (!parsed) return;
        parsed->setTargetTriple(jit->getTargetTriple().str());
        parsed->setDataLayout(jit->getDataLayout());
    }
    ~BareJit()
    {
        parsed.reset();
        if (jit) llvm::consumeError(jit->getExecutionSession().endSession());
        jit.reset();
    }

    // A copy under a name of its own, made before the clock starts.
    std::unique_ptr<llvm::Module> nextCopy(std::string& symbol)
    {
        return prepare(llvm::CloneModule(*parsed), symbol);
    }

    std::unique_ptr<llvm::Module> prepare(std::unique_ptr<llvm::Module> module, std::string& symbol)
    {
        if (!module) return nullptr;
        module->setTargetTriple(jit->getTargetTriple().str());
        module->setDataLayout(jit->getDataLayout());
        // compute makes code for this machine, not the CPU a text names.
        for (llvm::Function& function : *module)
            for (const char* attribute : {"target-cpu", "target-features", "tune-cpu"})
                function.removeFnAttr(attribute);
        symbol = "bare_dsp." + std::to_string(++added);
        module->getFunction("my_dsp")->setName(symbol);
        return module;
    }

    bool addAndLookUp(std::unique_ptr<llvm::Module> copy, const std::string& symbol)
    {
        if (llvm::Error error = jit->addIRModule(llvm::orc::ThreadSafeModule(std::move(copy), context))) {
            llvm::consumeError(std::move(error));
            return false;
        }
        auto address = jit->lookup(symbol);
        if (!address) {
            llvm::consumeError(address.takeError());
            return false;
        }
        return address->getValue() != 0;
    }
};

// The same text again and again: each compute replaces "my_dsp".
void steadyCompute(benchmark::State& state, const Text& which)
{
    LLVMCompiler compiler;
    std::string text = readText(which);
    for (int i = 0; i < 20; ++i)
        if (!accepted(state, compiler, text)) return;
    std::vector<double> samples;
    for (auto _ : state) {
        double start = seconds();
        benchmark::DoNotOptimize(compiler.compute(text.data()));
        double took = seconds() - start;
        state.SetIterationTime(took);
        samples.push_back(took);
    }
    row(state, std::string("compute, ") + which.name + ": median", median(samples) * 1e3, "ms");
}

// Text k adds a global and a function of its own next to "my_dsp", so the
// persistent module and the JIT grow by one of each per text.
std::string growingText(const std::string& base, int k)
{
    std::string n = std::to_string(k);
    return base + "\n@gain_" + n + " = global float 1.0\n" + "define float @shape_" + n +
           "(float %x) {\n  %g = load float, ptr @gain_" + n +
           "\n  %y = fmul float %x, %g\n  ret float %y\n}\n";
}

// Compiles `old` has seen 994 texts before and `young` only 4, in
// lockstep: old's 995th to 1005th against young's 5th to 15th, each pair at
// the same moment, so a machine that drifts in speed cannot skew the ratio.
template <typename Compile> double lockstepGrowth(Compile& old, Compile& young, const std::string& base)
{
    constexpr int kAged = 994, kWindow = 11;
    for (int k = 1; k <= kAged - 4; ++k)
        if (old(growingText(base, k)) < 0) return 0;
    std::vector<double> oldTook, youngTook;
    for (int k = kAged - 3, j = 1; k <= kAged + kWindow; ++k, ++j) {
        double a = old(growingText(base, k));
        double b = young(growingText(base, 100000 + j)); // names of its own
        if (a < 0 || b < 0) return 0;
        if (k > kAged) {
            oldTook.push_back(a);
            youngTook.push_back(b);
        }
    }
    return median(oldTook) / median(youngTook);
}

// Seconds the step took, or -1 when the text was refused.
struct ComputeStep {
    LLVMCompiler compiler;
    double operator()(std::string text)
    {
        double start = seconds();
        DspFunction dsp = compiler.compute(text.data());
        double took = seconds() - start;
        return dsp ? took : -1;
    }
};

struct BareStep {
    BareJit bare;
    explicit BareStep(const std::string& base) : bare(base) {}
    double operator()(const std::string& text)
    {
        llvm::SMDiagnostic error;
        std::string symbol;
        std::unique_ptr<llvm::Module> copy = bare.prepare(
            llvm::parseAssemblyString(text, error, *bare.context.getContext()), symbol);
        double start = seconds();
        bool ok = copy && bare.addAndLookUp(std::move(copy), symbol);
        double took = seconds() - start;
        return ok ? took : -1;
    }
};

// The persistent module and the JIT grow by a function and a global per text;
// the bare JIT takes the same texts, each parsed before its clock starts, to
// show how much of the growth is LLVM's own.
void growth(benchmark::State& state)
{
    const std::string base = readText(kHand);
    std::vector<double> computeRatios, bareRatios;
    for (auto _ : state) {
        double start = seconds();
        ComputeStep old, young;
        computeRatios.push_back(lockstepGrowth(old, young, base));
        BareStep oldBare(base), youngBare(base);
        bareRatios.push_back(lockstepGrowth(oldBare, youngBare, base));
        if (computeRatios.back() == 0 || bareRatios.back() == 0) {
            state.SkipWithError("a growing text was refused");
            return;
        }
        state.SetIterationTime(seconds() - start);
    }
    row(state, "compute of the 1000th growing text / the 10th", median(computeRatios), "x", 1.1);
    row(state, "bare LLJIT add+lookup of the 1000th growing text / the 10th", median(bareRatios),
        "x");
}

// Resident memory after 1000 more recompiles of the same text.
void recompileMemory(benchmark::State& state)
{
    LLVMCompiler compiler;
    std::string text = readText(kHand);
    for (int i = 0; i < 50; ++i)
        if (!accepted(state, compiler, text)) return;
    constexpr int kRecompiles = 1000;
    double perRecompile = 0;
    for (auto _ : state) {
        long before = vorbel::bench::residentBytes();
        double start = seconds();
        for (int i = 0; i < kRecompiles; ++i) benchmark::DoNotOptimize(compiler.compute(text.data()));
        state.SetIterationTime(seconds() - start);
        perRecompile = double(vorbel::bench::residentBytes() - before) / kRecompiles;
    }
    row(state, std::string("resident growth per recompile, ") + kHand.name, perRecompile / 1024,
        "KB", 16);
}

// Both in the same loop, one after the other, so both see the same machine.
void overhead(benchmark::State& state, const Text& which)
{
    std::string text = readText(which);
    LLVMCompiler compiler;
    BareJit bare(text);
    if (!bare.parsed) {
        state.SkipWithError("the bare JIT could not take the text");
        return;
    }
    for (int i = 0; i < 20; ++i) {
        if (!accepted(state, compiler, text)) return;
        std::string symbol;
        bare.addAndLookUp(bare.nextCopy(symbol), symbol);
    }
    std::vector<double> computeTimes, bareTimes;
    for (auto _ : state) {
        double start = seconds();
        benchmark::DoNotOptimize(compiler.compute(text.data()));
        double computeTook = seconds() - start;

        std::string symbol;
        std::unique_ptr<llvm::Module> copy = bare.nextCopy(symbol);
        start = seconds();
        bool ok = bare.addAndLookUp(std::move(copy), symbol);
        double bareTook = seconds() - start;
        if (!ok) {
            state.SkipWithError("the bare JIT failed");
            return;
        }
        computeTimes.push_back(computeTook);
        bareTimes.push_back(bareTook);
        state.SetIterationTime(computeTook + bareTook);
    }
    row(state, std::string("bare LLJIT add+lookup, ") + which.name + ": median",
        median(bareTimes) * 1e3, "ms");
    row(state, std::string("compute / bare LLJIT add+lookup, ") + which.name,
        median(computeTimes) / median(bareTimes), "x", 1.25);
}

} // namespace

BENCHMARK_CAPTURE(steadyCompute, hand, kHand)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(steadyCompute, clang, kClang)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(growth)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(recompileMemory)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overhead, hand, kHand)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(overhead, clang, kClang)->Iterations(300)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    setTailCallOptimization(true); // as the plug-in's load does
    return vorbel::bench::runBenchmarks(argc, argv);
}
