// Benchmarks of the plug-in as a host runs it: compile latency, the speed
// of compiled code, calc overhead, many units, the audio thread under
// compile load and memory per recompile. Each figure is measured beside its
// reference in the same process; bench/plugin/run turns them into ratios.
#include "DspFunction.h"
#include "LLVMCompiler.h"
#include "StandInHost.h"
#include "Vorbel.h"

#include <benchmark/benchmark.h>
#include <llvm/Support/TargetSelect.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using vorbel::host::HostSettings;
using vorbel::host::Message;
using vorbel::host::SchedulingMode;
using vorbel::host::StandInHost;
using vorbel::host::UnitOptions;
using Clock = std::chrono::steady_clock;

extern "C" {
// Ahead of time: the same texts through llc-19 -O2 (see CMakeLists.txt).
void aot_sine_my_dsp(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void aot_filter_my_dsp(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void aot_echo_my_dsp(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void aot_uses_library_my_dsp(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
// The same in C (ReferenceDsp.c).
void c_sine(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void c_filter(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void c_echo(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
void c_uses_library(int32_t, float*, float*, int64_t, void*, int32_t, void*, int32_t);
}

namespace {

// Frames per call: the host's block size, the n of the direct calls and the length of the sample
// buffers. Paired benchmarks compare because both sides cover the same 64 frames.
constexpr int32_t kBlock = 64;
constexpr double kRate = 48000.0;

StandInHost* host = nullptr;
LLVMCompiler* ownCompiler = nullptr; // compute alone, beside the plug-in's
// Looked up in main by symbol from the plug-in library the host has already loaded, so benchmarks
// can time one calc call without the host's block loop around it.
void (*vorbelNext)(Unit*, int) = nullptr;

std::string example(const std::string& name) {
    std::ifstream file(std::string(VORBEL_EXAMPLES_DIR) + "/" + name + ".ll");
    std::stringstream text;
    text << file.rdbuf();
    // A file that cannot be opened also leaves the text empty, so one test covers a wrong name, an
    // unreadable file and an empty one.
    if (text.str().empty()) {
        std::fprintf(stderr, "no example %s\n", name.c_str());
        std::exit(1);
    }
    return text.str();
}

Vorbel* makeUnit() {
    UnitOptions options;
    options.sampleRate = kRate;
    auto* unit = reinterpret_cast<Vorbel*>(host->makeUnit("Vorbel", options));
    if (!unit) {
        std::fprintf(stderr, "makeUnit: %s\n", host->lastError().c_str());
        std::exit(1);
    }
    return unit;
}

// A thread of its own with a compiler of its own: compute as the host's
// non-real-time thread runs it, without the hand-offs.
class ComputeThread {
public:
    ComputeThread()
        : thread_([this] {
              // Built on the worker itself and before the mutex is taken, so a job may already be
              // posted by the time the loop starts.
              compiler_ = std::make_unique<LLVMCompiler>();
              std::unique_lock<std::mutex> lock(mutex_);
              for (;;) {
                  // The predicate is tested before sleeping, so a job or a stop set during
                  // construction is not lost. The worker keeps the mutex while the job runs and
                  // gives it up in this wait.
                  changed_.wait(lock, [&] { return stop_ || job_; });
                  if (stop_) break;
                  job_();
                  // An empty job_ is the sign of completion that computeNs waits for. Clearing it
                  // under the mutex means the caller, which needs the mutex to wake, cannot see a
                  // half-finished job.
                  job_ = nullptr;
                  changed_.notify_all();
              }
              compiler_.reset();
          }) {}
    ~ComputeThread() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    double computeNs(const std::string& text) {
        double ns = 0;
        std::unique_lock<std::mutex> lock(mutex_);
        // The lambda refers to text and ns in the caller's scope; that holds because computeNs
        // does not return until job_ is empty again. There is one job slot, so callers must take
        // turns.
        job_ = [&] {
            // compute is given a writable buffer, hence the copy. It is made before the clock
            // starts, and waking the worker happens outside the timed span too.
            std::string copy = text;
            auto t0 = Clock::now();
            compiler_->compute(copy.data());
            ns = std::chrono::duration<double, std::nano>(Clock::now() - t0).count();
        };
        changed_.notify_all();
        changed_.wait(lock, [&] { return !job_; });
        return ns;
    }

private:
    std::unique_ptr<LLVMCompiler> compiler_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::function<void()> job_;
    bool stop_ = false;
    // Declared last because members are initialised in declaration order: the thread starts its
    // loop at once and uses the mutex, the condition variable, job_ and stop_ above.
    std::thread thread_;
};

ComputeThread* computeThread = nullptr;

// "newir" until its command is done (for a text with my_dsp: until ready).
double newirNs(Vorbel* unit, const Message& message) {
    auto t0 = Clock::now();
    host->sendUnitCommand(&unit->unit, "newir", message);
    host->finishCommands();
    auto t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

double computeNs(const std::string& text, DspFunction* result = nullptr) {
    std::string copy = text;
    auto t0 = Clock::now();
    DspFunction f = ownCompiler->compute(copy.data());
    auto t1 = Clock::now();
    if (result) *result = f;
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
}

void compileOrDie(Vorbel* unit, const std::string& text) {
    newirNs(unit, Message::typed().addString(text));
    if (unit->ready != 1) {
        std::fprintf(stderr, "a benchmark text did not compile\n");
        std::exit(1);
    }
}

// library.ll in both compilers, once per process.
void ensureLibrary() {
    // Three compilers take the library here: the plug-in's, ownCompiler and the one on
    // computeThread, since uses-library is timed in all three. The flag keeps a second call from
    // sending it again; the unit merely carries the command, and units made later still find the
    // library.
    static bool loaded = false;
    if (loaded) return;
    Vorbel* unit = makeUnit();
    newirNs(unit, Message::typed().addString(example("library")));
    computeNs(example("library"));
    computeThread->computeNs(example("library"));
    host->freeUnit(&unit->unit);
    loaded = true;
}

// Takes the samples by value so sorting leaves the caller's order alone. Needs at least one
// sample, as an empty vector would be indexed out of range. An even count averages the middle two:
// {1, 2, 3, 10} gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The order is shared with kAot and kC below: a benchmark's range argument indexes these tables,
// so an entry moved in one must move in the others.
const char* const kExamples[] = {"sine", "filter", "echo", "uses-library"};

// --- Compile latency ---------------------------------------------------------

// Each iteration compiles the text once through the plug-in and once with
// compute alone, in alternating order; both compilers grow alike.
void BM_CompileLatency(benchmark::State& state) {
    const std::string name = kExamples[state.range(0)];
    state.SetLabel(name);
    if (name == "uses-library") ensureLibrary();
    const std::string text = example(name);
    const Message message = Message::typed().addString(text);
    Vorbel* unit = makeUnit();
    std::vector<double> plugin, alone, aloneOnThread;
    bool pluginFirst = true;
    for (auto _ : state) {
        double p, c;
        if (pluginFirst) {
            p = newirNs(unit, message);
            c = computeNs(text);
        } else {
            c = computeNs(text);
            p = newirNs(unit, message);
        }
        pluginFirst = !pluginFirst;
        // SkipWithError stops the loop from starting another iteration but lets this one finish,
        // so the vectors hold at least one sample when the medians are taken.
        if (unit->ready != 1) state.SkipWithError("the text did not compile");
        plugin.push_back(p);
        alone.push_back(c);
        aloneOnThread.push_back(computeThread->computeNs(text));
        state.SetIterationTime(p * 1e-9);
    }
    host->freeUnit(&unit->unit);
    state.counters["plugin_ns"] = median(plugin);
    state.counters["compute_ns"] = median(alone);
    state.counters["compute_thread_ns"] = median(aloneOnThread);
}
// Arguments 0 to 3 pick the four examples. With 40 iterations the plug-in goes first in 20 and
// compute in the other 20, and the median is the mean of the 20th and 21st sorted samples.
BENCHMARK(BM_CompileLatency)->DenseRange(0, 3)->Iterations(40)->UseManualTime();

// library.ll can be sent once per compiler: one sample per process, then
// uses-library.ll after it.
void BM_CompileLibraryPair(benchmark::State& state) {
    for (auto _ : state) {
        // Needs a process in which ensureLibrary has not run, because that would already have sent
        // library.ll to both compilers.
        Vorbel* unit = makeUnit();
        const std::string library = example("library");
        const std::string uses = example("uses-library");
        // One process gives one order, so the balance comes from repeated runs. An even process id
        // runs plug-in, compute for the library and then plug-in, compute for its user; an odd one
        // swaps both pairs. Either way each compiler has the library before the text that needs
        // it.
        const bool pluginFirst = getpid() % 2 == 0;
        double lp = 0, lc = 0, up = 0, uc = 0;
        if (pluginFirst) lp = newirNs(unit, Message::typed().addString(library));
        lc = computeNs(library);
        if (!pluginFirst) lp = newirNs(unit, Message::typed().addString(library));
        if (pluginFirst) up = newirNs(unit, Message::typed().addString(uses));
        uc = computeNs(uses);
        if (!pluginFirst) up = newirNs(unit, Message::typed().addString(uses));
        if (unit->ready != 1) state.SkipWithError("uses-library did not compile");
        host->freeUnit(&unit->unit);
        state.SetIterationTime((lp + up) * 1e-9);
        state.counters["library_plugin_ns"] = lp;
        state.counters["library_compute_ns"] = lc;
        state.counters["uses_plugin_ns"] = up;
        state.counters["uses_compute_ns"] = uc;
    }
}
BENCHMARK(BM_CompileLibraryPair)->Iterations(1)->UseManualTime();

// --- Code speed --------------------------------------------------------------

struct Buffers {
    std::vector<float> in = std::vector<float>(kBlock);
    std::vector<float> out = std::vector<float>(kBlock);
    std::vector<float> memory = std::vector<float>(size_t(kRate));
    std::vector<uint32_t> state = std::vector<uint32_t>(100);
    Buffers() {
        // The fixed seed gives the compiled, ahead-of-time and C versions the same input, so any
        // data-dependent branches start from the same samples.
        std::mt19937 random(7);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (float& x : in)
            x = noise(random);
    }
};

DspFunction jitDsp(const std::string& name) {
    // Google Benchmark calls a benchmark function repeatedly while it settles the iteration count;
    // the cache makes those calls reuse one compile and one kept unit per example.
    static std::map<std::string, DspFunction> compiled;
    auto found = compiled.find(name);
    if (found != compiled.end()) return found->second;
    if (name == "uses-library") ensureLibrary();
    Vorbel* unit = makeUnit(); // kept: its code stays
    compileOrDie(unit, example(name));
    return compiled[name] = unit->dspFunction;
}

void runBlocks(benchmark::State& state, DspFunction f) {
    Buffers b;
    int64_t count = 0;
    for (auto _ : state) {
        f(kBlock, b.in.data(), b.out.data(), count, b.memory.data(), int32_t(kRate), b.state.data(),
          100);
        benchmark::ClobberMemory();
        // The running sample count goes 0, 64, 128 and so on, so code that derives phase or time
        // from it sees continuous audio.
        count += kBlock;
    }
}

const DspFunction kAot[] = {aot_sine_my_dsp, aot_filter_my_dsp, aot_echo_my_dsp,
                            aot_uses_library_my_dsp};
const DspFunction kC[] = {c_sine, c_filter, c_echo, c_uses_library};

void BM_CodeJit(benchmark::State& state) {
    state.SetLabel(kExamples[state.range(0)]);
    runBlocks(state, jitDsp(kExamples[state.range(0)]));
}
void BM_CodeAot(benchmark::State& state) {
    state.SetLabel(kExamples[state.range(0)]);
    runBlocks(state, kAot[state.range(0)]);
}
void BM_CodeC(benchmark::State& state) {
    state.SetLabel(kExamples[state.range(0)]);
    runBlocks(state, kC[state.range(0)]);
}
BENCHMARK(BM_CodeJit)->DenseRange(0, 3);
BENCHMARK(BM_CodeAot)->DenseRange(0, 3);
BENCHMARK(BM_CodeC)->DenseRange(0, 3);

// --- Calc overhead -------------------------------------------------------------

const char* const kTrivialDsp = R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
  ret void
}
)";

Vorbel* trivialUnit() {
    static Vorbel* unit = nullptr;
    if (!unit) {
        unit = makeUnit();
        compileOrDie(unit, kTrivialDsp);
    }
    return unit;
}

void BM_CalcVorbelNext(benchmark::State& state) {
    Vorbel* unit = trivialUnit();
    for (auto _ : state) {
        // The compiled function returns at once, so the time here is almost entirely what the
        // plug-in does around the call; BM_CalcDirect supplies the bare call to set against it.
        vorbelNext(&unit->unit, kBlock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CalcVorbelNext);

void BM_CalcDirect(benchmark::State& state) {
    Vorbel* unit = trivialUnit();
    DspFunction f = unit->dspFunction;
    float* in = unit->unit.mInBuf[0];
    float* out = unit->unit.mOutBuf[0];
    int64_t count = 0;
    for (auto _ : state) {
        f(kBlock, in, out, count, unit->memory, unit->memorySize, unit->state, unit->stateSize);
        benchmark::ClobberMemory();
        count += kBlock;
    }
}
BENCHMARK(BM_CalcDirect);

__attribute__((noinline)) void zeroFill(float* out, int32_t n) {
    for (int32_t i = 0; i < n; ++i)
        out[i] = 0.0f;
}
// Reading the target through a volatile pointer hides it from the optimiser, which with noinline
// keeps a real call in the timed loop rather than an inlined fill.
void (*volatile callZeroFill)(float*, int32_t) = &zeroFill;

void BM_SilentVorbelNext(benchmark::State& state) {
    static Vorbel* unit = makeUnit(); // never given a text
    for (auto _ : state) {
        vorbelNext(&unit->unit, kBlock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SilentVorbelNext);

void BM_SilentZeroFill(benchmark::State& state) {
    std::vector<float> out(kBlock);
    auto fill = callZeroFill;
    for (auto _ : state) {
        fill(out.data(), kBlock);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SilentZeroFill);

// --- Scale ---------------------------------------------------------------------

const char* const kGainDsp = R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %loop ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %y = fmul float %x, 0.5
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done
done:
  ret void
}
)";

constexpr int kScaleUnits = 1000;

const std::vector<Vorbel*>& scaleUnits() {
    static std::vector<Vorbel*> units;
    if (!units.empty()) return units;
    const Message message = Message::typed().addString(kGainDsp);
    for (int i = 0; i < kScaleUnits; ++i) {
        units.push_back(makeUnit());
        host->sendUnitCommand(&units.back()->unit, "newir", message);
        // Drains after i = 99, 199 and so on up to 999, so at most 100 commands are outstanding,
        // well under the limit. The call after the loop covers a unit count that is no multiple of
        // 100.
        if (i % 100 == 99) host->finishCommands(); // the host keeps 256 in flight
    }
    host->finishCommands();
    for (Vorbel* unit : units)
        if (unit->ready != 1) {
            std::fprintf(stderr, "a scale unit did not compile\n");
            std::exit(1);
        }
    // The units are kept for the rest of the process, so both scale benchmarks run over the same
    // 1,000 and host blocks run afterwards include them too.
    return units;
}

void BM_ScaleHostBlock(benchmark::State& state) {
    scaleUnits();
    for (auto _ : state)
        host->runBlocks(1);
}
BENCHMARK(BM_ScaleHostBlock);

void BM_ScaleDirectCalls(benchmark::State& state) {
    const std::vector<Vorbel*>& units = scaleUnits();
    int64_t count = 0;
    for (auto _ : state) {
        // Calls the units' functions with their own buffers, memory and state, as a host block
        // does, so the difference between the two figures is the cost of host and plug-in around
        // the calls.
        for (Vorbel* u : units)
            u->dspFunction(kBlock, u->unit.mInBuf[0], u->unit.mOutBuf[0], count, u->memory,
                           u->memorySize, u->state, u->stateSize);
        benchmark::ClobberMemory();
        count += kBlock;
    }
}
BENCHMARK(BM_ScaleDirectCalls);

// --- Audio thread under compile load -------------------------------------------

struct CalcWatch {
    std::vector<Vorbel*> units;
    uint64_t firstWatched = 0; // the first blocks of a run start a fresh thread
    Clock::time_point start;
    // Set by the hook before a block and read by the hook after it, so one block is either counted
    // as a whole or left out.
    bool allRunning = false;
    double longestNs = 0;
    uint64_t blocksWatched = 0;
};

// The longest block of calc calls in which all units ran their function.
double longestCalc(CalcWatch& watch, uint64_t blocks, bool compiles,
                   const std::vector<std::string>& texts) {
    watch.longestNs = 0;
    watch.blocksWatched = 0;
    // Block numbers are absolute: with 1,200 blocks already run, watching begins at block 1,210.
    // Of a run of 1,200 blocks at most 1,190 are therefore counted.
    watch.firstWatched = host->blocksRun() + 10;
    if (compiles) {
        const uint64_t first = host->blocksRun();
        // One compile falls due every third block, the last at first + 597, so a run of 1,200
        // blocks leaves its second half for compiles still under way. Each of 8 units gets 25 of
        // them, with the text it already runs.
        for (size_t k = 0; k < 200; ++k) {
            Vorbel* unit = watch.units[k % watch.units.size()];
            host->scheduleUnitCommand(first + 3 * k, &unit->unit, "newir",
                                      Message::typed().addString(texts[k % watch.units.size()]));
        }
    }
    host->runBlocks(blocks);
    // Waits for leftover compiles, so that they do not spill into the quiet run that follows a
    // loaded one.
    host->finishCommands();
    return watch.longestNs;
}

void BM_LiveCalcUnderCompileLoad(benchmark::State& state) {
    for (auto _ : state) {
        ensureLibrary();
        CalcWatch watch;
        std::vector<std::string> texts;
        for (int i = 0; i < 8; ++i) {
            texts.push_back(example(kExamples[i % 4]));
            watch.units.push_back(makeUnit());
            compileOrDie(watch.units.back(), texts.back());
        }
        host->setBlockHooks(
            [&watch](uint64_t block) {
                watch.allRunning = block >= watch.firstWatched;
                for (Vorbel* u : watch.units)
                    watch.allRunning &= u->ready == 1;
                // Read last here, and read first in the hook after the block, so the readiness
                // check and the bookkeeping stay outside the timed span.
                watch.start = Clock::now();
            },
            [&watch](uint64_t) {
                const double ns =
                    std::chrono::duration<double, std::nano>(Clock::now() - watch.start).count();
                if (watch.allRunning) {
                    watch.longestNs = std::max(watch.longestNs, ns);
                    ++watch.blocksWatched;
                }
            });
        host->setMode(SchedulingMode::Live);
        std::vector<double> quiet, loaded;
        uint64_t loadedBlocks = 0;
        for (int pair = 0; pair < 3; ++pair) {
            quiet.push_back(longestCalc(watch, 1200, false, texts));
            loaded.push_back(longestCalc(watch, 1200, true, texts));
            loadedBlocks += watch.blocksWatched;
        }
        // Other benchmarks share this host, so its mode is put back; the hooks go because they
        // hold references to watch, which ends with this iteration.
        host->setMode(SchedulingMode::Deterministic);
        host->setBlockHooks({}, {});
        for (Vorbel* u : watch.units)
            host->freeUnit(&u->unit);
        state.SetIterationTime(median(loaded) * 1e-9);
        state.counters["quiet_longest_ns"] = median(quiet);
        state.counters["loaded_longest_ns"] = median(loaded);
        state.counters["loaded_blocks_watched"] = double(loadedBlocks) / 3;
    }
}
BENCHMARK(BM_LiveCalcUnderCompileLoad)->Iterations(1)->UseManualTime();

// --- Memory ------------------------------------------------------------------

// 50 lines: two one-pole filters in series, a gain from the count, a clip.
const char* const kFiftyLineDsp = R"(
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
entry:
  %s1 = getelementptr float, ptr %st, i32 1
  %a0 = load float, ptr %st
  %b0 = load float, ptr %s1
  %any = icmp sgt i32 %n, 0
  br i1 %any, label %loop, label %done
loop:
  %i = phi i32 [ 0, %entry ], [ %next, %clipped ]
  %a = phi float [ %a0, %entry ], [ %a1, %clipped ]
  %b = phi float [ %b0, %entry ], [ %b1, %clipped ]
  %xslot = getelementptr float, ptr %in, i32 %i
  %x = load float, ptr %xslot
  %da = fsub float %x, %a
  %sa = fmul float %da, 0x3FA99999A0000000
  %a1 = fadd float %a, %sa
  %db = fsub float %a1, %b
  %sb = fmul float %db, 0x3FB99999A0000000
  %b1 = fadd float %b, %sb
  %i64 = sext i32 %i to i64
  %t = add i64 %count, %i64
  %slow = lshr i64 %t, 10
  %lfo = and i64 %slow, 255
  %lfoF = uitofp i64 %lfo to float
  %g0 = fmul float %lfoF, 0x3F70000000000000
  %g = fadd float %g0, 0.5
  %y0 = fmul float %b1, %g
  %big = fcmp ogt float %y0, 1.0
  br i1 %big, label %high, label %nothigh
high:
  br label %clipped
nothigh:
  %small = fcmp olt float %y0, -1.0
  %y1 = select i1 %small, float -1.0, float %y0
  br label %clipped
clipped:
  %y = phi float [ 1.0, %high ], [ %y1, %nothigh ]
  %yslot = getelementptr float, ptr %out, i32 %i
  store float %y, ptr %yslot
  %next = add i32 %i, 1
  %more = icmp slt i32 %next, %n
  br i1 %more, label %loop, label %done
done:
  %al = phi float [ %a0, %entry ], [ %a1, %clipped ]
  %bl = phi float [ %b0, %entry ], [ %b1, %clipped ]
  store float %al, ptr %st
  store float %bl, ptr %s1
  ret void
}
)";

size_t residentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * size_t(sysconf(_SC_PAGESIZE));
}

void BM_MemoryPerRecompile(benchmark::State& state) {
    for (auto _ : state) {
        Vorbel* unit = makeUnit();
        const Message message = Message::typed().addString(kFiftyLineDsp);
        for (int i = 0; i < 50; ++i)
            compileOrDie(unit, kFiftyLineDsp); // warm up
        const size_t before = residentBytes();
        auto t0 = Clock::now();
        for (int i = 0; i < 1000; ++i)
            newirNs(unit, message);
        auto t1 = Clock::now();
        const size_t after = residentBytes();
        if (unit->ready != 1) state.SkipWithError("the text did not compile");
        host->freeUnit(&unit->unit);
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
        // Subtracts as doubles because the resident size can also fall, which would wrap in
        // size_t. Growth of 10,240,000 bytes over the 1,000 recompiles reads as 10,240.
        state.counters["rss_growth_per_recompile_bytes"] = (double(after) - double(before)) / 1000;
        state.counters["rss_before_bytes"] = double(before);
    }
}
BENCHMARK(BM_MemoryPerRecompile)->Iterations(1)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    // The LLVM target must be registered before ownCompiler and the worker's compiler are asked
    // for native code.
    llvm::InitializeNativeTarget();
    llvm::InitializeNativeTargetAsmPrinter();
    llvm::InitializeNativeTargetAsmParser();
    setTailCallOptimization(true); // as the plug-in's load does

    HostSettings settings;
    settings.sampleRate = kRate;
    settings.blockSize = kBlock;
    // With 4-byte samples a second at 48 kHz is 192,000 bytes, so 1,000 units take about 192 MB of
    // the 537 MB here.
    settings.realTimePoolBytes = size_t(512) << 20; // 1,000 units with a second of memory each
    host = new StandInHost(settings);
    auto loaded = host->loadPlugin(VORBEL_PLUGIN_PATH);
    if (!loaded) {
        std::fprintf(stderr, "%s\n", loaded.message.c_str());
        return 1;
    }
    // RTLD_NOLOAD yields a handle to the copy the host has loaded rather than loading one, so
    // vorbelNext works on the same code and globals as the host's units.
    void* plugin = dlopen(VORBEL_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
    vorbelNext = reinterpret_cast<void (*)(Unit*, int)>(dlsym(plugin, "Vorbel_next"));
    if (!vorbelNext) return 1;
    ownCompiler = new LLVMCompiler();
    computeThread = new ComputeThread();

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // _Exit need not flush stdio buffers as a normal exit does, so results still buffered could be
    // lost without this.
    std::fflush(stdout);
    // The host and the compilers are left to the process's end: the units
    // of the benchmarks still hold their code.
    std::_Exit(0);
}
