// The plug-in's real-time entry points call neither the heap allocator nor
// anything that takes a lock, while compiles run on the other thread. The
// host brackets each call into the plug-in; the wrappers in CallCounters.c
// and CountedNew.cpp count what happens inside.
#include "CallCounters.h"
#include "PluginTestSupport.h"

#include <dlfcn.h>
#include <pthread.h>
#include <semaphore.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <thread>

namespace plugin_test {
namespace {

using vorbel::host::PluginCall;
using vorbel::host::PluginCallObserver;
using vorbel::host::SchedulingMode;

// Host calls use their PluginCall value as region index, so the tests' own region takes the last
// slot. The assertion looks at Cleanup alone and covers the other calls only while their values
// are lower.
constexpr int kTestRegion = kCountedRegions - 1; // a region no host call uses
static_assert(int(PluginCall::Cleanup) < kTestRegion, "regions overlap");

const char* regionName(int region) {
    switch (region) {
    case int(PluginCall::Constructor):
        return "constructor";
    case int(PluginCall::Destructor):
        return "destructor";
    case int(PluginCall::Calc):
        return "calc function";
    case int(PluginCall::UnitCommand):
        return "\"newir\" handler";
    case int(PluginCall::Stage3):
        return "stage 3";
    case int(PluginCall::Stage4):
        return "stage 4";
    case int(PluginCall::Cleanup):
        return "clean-up";
    case kTestRegion:
        return "test region";
    }
    return "?";
}

// Every non-zero count, and where the first counted calls came from.
std::string describeCounts() {
    std::ostringstream out;
    for (int r = 0; r < kCountedRegions; ++r)
        for (int c = 0; c < kCountedCallKinds; ++c)
            if (unsigned long long n = counters_get(r, c))
                out << "  " << regionName(r) << ": " << n << " x " << counters_call_name(c) << "\n";
    // Sites are separate records, so equal ones are merged here by region, call and caller. For
    // sites A, B, A the first turn prints "2 x" A, the second "1 x" B, and the third finds A at j
    // = 0 and is skipped.
    CountedSite sites[kCountedSites];
    const int n = counters_sites(sites, kCountedSites);
    for (int i = 0; i < n; ++i) {
        int repeats = 0;
        bool seen = false;
        for (int j = 0; j < n; ++j) {
            const bool same = sites[j].region == sites[i].region &&
                              sites[j].call == sites[i].call && sites[j].caller == sites[i].caller;
            if (same && j < i) seen = true;
            repeats += same;
        }
        if (seen) continue;
        Dl_info info{};
        out << "  " << repeats << " x " << counters_call_name(sites[i].call) << " in "
            << regionName(sites[i].region) << ", called from ";
        // dladdr can find the library yet no symbol name, as for a static function; the raw
        // address is printed then. info starts zeroed, so a failed lookup leaves dli_fname null
        // and prints "?".
        if (dladdr(sites[i].caller, &info) && info.dli_sname)
            out << info.dli_sname << "+"
                << (static_cast<char*>(sites[i].caller) - static_cast<char*>(info.dli_saddr));
        else
            out << sites[i].caller;
        out << " in " << (info.dli_fname ? info.dli_fname : "?") << "\n";
    }
    return out.str();
}

unsigned long long countIn(int region) {
    unsigned long long total = 0;
    for (int c = 0; c < kCountedCallKinds; ++c)
        total += counters_get(region, c);
    return total;
}

// Observer callbacks, installed by AudioThread::SetUp. The cast to int is what ties a plug-in call
// to its region, so regionName and the counters must keep using the same numbering.
void enterCall(PluginCall call, void*) {
    counters_enter(int(call));
}
void leaveCall(PluginCall call, void*) {
    counters_leave(int(call));
}

// A missing file reads as empty text. That fails the test through EXPECT but does not stop it, and
// the empty string is still returned.
std::string example(const std::string& name) {
    std::ifstream file(std::string(VORBEL_EXAMPLES_DIR) + "/" + name);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_FALSE(text.str().empty()) << name;
    return text.str();
}

const char* const kSkipReason =
    "sanitizer build: the sanitizer replaces malloc and the lock entries itself, so the "
    "counting wrappers are left out";

// Through volatile pointers, so the compiler cannot drop a pair it can see.
void* (*volatile callMalloc)(size_t) = &malloc;
void* (*volatile callCalloc)(size_t, size_t) = &calloc;
void* (*volatile callRealloc)(void*, size_t) = &realloc;
void* (*volatile callAlignedAlloc)(size_t, size_t) = &aligned_alloc;
void* (*volatile callMemalign)(size_t, size_t) = &memalign;
int (*volatile callPosixMemalign)(void**, size_t, size_t) = &posix_memalign;
void (*volatile callFree)(void*) = &free;
// The cast picks one overload of operator new; its plain address would be ambiguous.
void* (*volatile callNew)(size_t) = static_cast<void* (*)(size_t)>(&::operator new);
void* (*volatile callNewArray)(size_t) = static_cast<void* (*)(size_t)>(&::operator new[]);
void* (*volatile callNewAligned)(size_t, std::align_val_t) =
    static_cast<void* (*)(size_t, std::align_val_t)>(&::operator new);
void (*volatile callDelete)(void*) noexcept =
    static_cast<void (*)(void*) noexcept>(&::operator delete);
void (*volatile callDeleteArray)(void*) noexcept =
    static_cast<void (*)(void*) noexcept>(&::operator delete[]);
void (*volatile callDeleteAligned)(void*, std::align_val_t) noexcept =
    static_cast<void (*)(void*, std::align_val_t) noexcept>(&::operator delete);

// Runs each kind of call three ways: on another thread while this one is inside the region, on
// this thread outside a region, and on this thread inside it. Only the last may count.
TEST(CallCounters, CountEachKindInsideARegionOfTheCallingThreadOnly) {
    if (!counters_active()) GTEST_SKIP() << kSkipReason;
    std::mutex mutex;
    pthread_mutex_t plainMutex = PTHREAD_MUTEX_INITIALIZER;
    std::shared_mutex sharedMutex;
    pthread_spinlock_t spin;
    pthread_spin_init(&spin, PTHREAD_PROCESS_PRIVATE);
    sem_t sem;
    // The semaphore starts at 0, so the cases below post before they wait; otherwise sem_wait
    // would block for good.
    sem_init(&sem, 0, 0);

    struct Case {
        const char* name;
        CountedCall kind;
        std::function<void()> run;
    };
    // Each case undoes what it does, by a free, an unlock or a wait after a post, so it can run
    // three times in a row. Several functions may share one kind: aligned_alloc, memalign and
    // posix_memalign all count as kCountedAlignedAlloc.
    const Case cases[] = {
        {"malloc", kCountedMalloc, [] { callFree(callMalloc(24)); }},
        {"free", kCountedFree, [] { callFree(callMalloc(24)); }},
        {"calloc", kCountedCalloc, [] { callFree(callCalloc(3, 8)); }},
        {"realloc", kCountedRealloc, [] { callFree(callRealloc(nullptr, 40)); }},
        {"aligned_alloc", kCountedAlignedAlloc, [] { callFree(callAlignedAlloc(64, 64)); }},
        {"memalign", kCountedAlignedAlloc, [] { callFree(callMemalign(64, 64)); }},
        {"posix_memalign", kCountedAlignedAlloc,
         [] {
             void* p = nullptr;
             // A failed ASSERT returns from this lambda only; the loop over the cases carries on.
             ASSERT_EQ(callPosixMemalign(&p, 64, 64), 0);
             callFree(p);
         }},
        {"operator new", kCountedNew, [] { callDelete(callNew(24)); }},
        {"operator new[]", kCountedNew, [] { callDeleteArray(callNewArray(24)); }},
        {"aligned operator new", kCountedNew,
         [] { callDeleteAligned(callNewAligned(24, std::align_val_t{64}), std::align_val_t{64}); }},
        {"operator delete", kCountedDelete, [] { callDelete(callNew(24)); }},
        {"std::mutex", kCountedMutexLock,
         [&] {
             mutex.lock();
             mutex.unlock();
         }},
        {"pthread_mutex_trylock", kCountedMutexLock,
         [&] {
             ASSERT_EQ(pthread_mutex_trylock(&plainMutex), 0);
             pthread_mutex_unlock(&plainMutex);
         }},
        {"shared lock", kCountedRwLock,
         [&] {
             sharedMutex.lock_shared();
             sharedMutex.unlock_shared();
         }},
        {"exclusive shared_mutex lock", kCountedRwLock,
         [&] {
             sharedMutex.lock();
             sharedMutex.unlock();
         }},
        {"spin lock", kCountedSpinLock,
         [&] {
             pthread_spin_lock(&spin);
             pthread_spin_unlock(&spin);
         }},
        {"sem_wait", kCountedSemWait,
         [&] {
             sem_post(&sem);
             sem_wait(&sem);
         }},
        {"sem_trywait", kCountedSemWait,
         [&] {
             sem_post(&sem);
             ASSERT_EQ(sem_trywait(&sem), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Another thread doing it while this one is inside a region.
        std::atomic<int> step{0};
        // Started before the region is entered and joined after it is left, because creating and
        // destroying a std::thread may allocate on this thread. step goes from 0 to 1 once the
        // region is open, and to 2 once the other thread has made its calls.
        std::thread other([&] {
            while (step.load() != 1) {
            }
            c.run();
            step = 2;
        });
        counters_reset();
        counters_enter(kTestRegion);
        step = 1;
        // Spins on the atomic because waiting on a mutex or condition variable would itself be a
        // lock call inside the region.
        while (step.load() != 2) {
        }
        counters_leave(kTestRegion);
        EXPECT_EQ(counters_get(kTestRegion, c.kind), 0u) << describeCounts();
        other.join();

        // No reset since the check above, so the count must still be zero here, and the third run
        // starts from a known zero.
        c.run(); // outside any region
        EXPECT_EQ(counters_get(kTestRegion, c.kind), 0u) << describeCounts();

        counters_enter(kTestRegion);
        c.run();
        counters_leave(kTestRegion);
        // A lower bound, since the library may pass through a counted entry more than once for a
        // single call.
        EXPECT_GE(counters_get(kTestRegion, c.kind), 1u) << describeCounts();
    }
    pthread_spin_destroy(&spin);
    sem_destroy(&sem);
}

// One malloc in the inner region and two after leaving it must show as 1 and 2: entering Cleanup
// suspends UnitCommand, and leaving it resumes the outer region.
TEST(CallCounters, NestedRegionsCountTowardsTheInnermostAndPrintsOnlyWhereExempt) {
    if (!counters_active()) GTEST_SKIP() << kSkipReason;
    counters_reset();
    counters_enter(int(PluginCall::UnitCommand));
    counters_enter(int(PluginCall::Cleanup));
    callFree(callMalloc(8));
    counters_leave(int(PluginCall::Cleanup));
    callFree(callMalloc(8));
    callFree(callMalloc(8));
    counters_leave(int(PluginCall::UnitCommand));
    EXPECT_EQ(counters_get(int(PluginCall::Cleanup), kCountedMalloc), 1u);
    EXPECT_EQ(counters_get(int(PluginCall::UnitCommand), kCountedMalloc), 2u);

    // A stream whose writer allocates: flushing it counts, except in the
    // region exempt for printing.
    counters_exempt_prints_in(int(PluginCall::Stage3));
    // With fopencookie, a glibc extension, the stream's output goes to this function, so the test
    // decides what a flush does. Returning size tells stdio that everything was written.
    cookie_io_functions_t allocatingWriter{};
    allocatingWriter.write = [](void*, const char*, size_t size) -> ssize_t {
        callFree(callMalloc(size));
        return ssize_t(size);
    };
    for (PluginCall region : {PluginCall::Stage3, PluginCall::Calc}) {
        FILE* stream = fopencookie(nullptr, "w", allocatingWriter);
        ASSERT_NE(stream, nullptr);
        fputs("buffered until flushed", stream);
        // Opening the stream and filling its buffer may allocate too, so both happen before the
        // reset. Only the flush, which runs the writer, falls inside the region.
        counters_reset();
        counters_enter(int(region));
        fflush(stream);
        counters_leave(int(region));
        // Sums all kinds, so a lock taken on the stream would show in the exempt region as well as
        // the writer's allocation.
        const unsigned long long counted = countIn(int(region));
        fclose(stream);
        if (region == PluginCall::Stage3)
            EXPECT_EQ(counted, 0u) << describeCounts();
        else
            EXPECT_GE(counted, 1u) << "the flush should have called the writer";
    }
    // The exemption is global to the counters; -1 matches no region and so ends it for later
    // tests.
    counters_exempt_prints_in(-1);
}

// Connects the host's plug-in calls to the counters for the length of one test. Tests drive the
// units through the host, then check that the real-time regions counted nothing and that each of
// them was entered.
class AudioThread : public PluginTest {
protected:
    void SetUp() override {
        // The base class goes first because host() is used below. A skip here keeps the test body
        // from running, but GoogleTest still calls TearDown.
        PluginTest::SetUp();
        if (!counters_active()) GTEST_SKIP() << kSkipReason;
        counters_exempt_prints_in(int(PluginCall::Stage3)); // its failure line
        host().setPluginCallObserver(PluginCallObserver{&enterCall, &leaveCall, nullptr});
        // Last, so that whatever was counted during setup does not reach the test's totals.
        counters_reset();
    }
    void TearDown() override {
        // Detached before the base class tears down, so plug-in calls made from there on are no
        // longer observed.
        host().setPluginCallObserver({});
        counters_exempt_prints_in(-1);
        PluginTest::TearDown();
    }

    // Adds up the regions before checking, so a failure gives one report with each count and call
    // site instead of one per region.
    void expectNoHeapOrLockCalls() {
        unsigned long long total = 0;
        for (PluginCall region : {PluginCall::Constructor, PluginCall::Destructor, PluginCall::Calc,
                                  PluginCall::UnitCommand, PluginCall::Stage3, PluginCall::Cleanup})
            total += countIn(int(region));
        EXPECT_EQ(total, 0u) << "heap or lock calls in real-time entry points:\n"
                             << describeCounts();
    }

    // Goes with expectNoHeapOrLockCalls: a total of zero would also come from a region that was
    // never entered.
    void expectEachEntryPointCalled() {
        for (PluginCall region : {PluginCall::Constructor, PluginCall::Destructor, PluginCall::Calc,
                                  PluginCall::UnitCommand, PluginCall::Stage3, PluginCall::Cleanup})
            EXPECT_GT(counters_entries(int(region)), 0u) << regionName(int(region));
    }

    // Texts of every kind the handler and stage 3 treat differently:
    // compiled, failing, using an earlier text's names.
    std::vector<std::string> texts(size_t count) {
        // Every third text comes from the pool, in turn: i = 0, 3, 6, 9 and 12 take entries 0 to
        // 4, and 15 starts over, so one text in fifteen does not parse. The rest are constants of
        // i / 256, which a float holds exactly. Callers send library.ll first, before
        // uses-library.ll comes up at i = 9.
        const std::string pool[] = {example("sine.ll"), example("filter.ll"), example("echo.ll"),
                                    example("uses-library.ll"), "define void @my_dsp( {\n"};
        std::vector<std::string> out;
        for (size_t i = 0; i < count; ++i)
            out.push_back(i % 3 == 0 ? pool[(i / 3) % 5] : constantDsp(float(i) / 256.0f));
        return out;
    }
    // The odd messages: no argument, or not a string.
    Message oddMessage(size_t i) {
        // Odd i gives a message with no argument, even i one holding an integer. The conditional
        // yields a new Message, copied from addInt's reference before the temporary it refers to
        // is gone.
        return i % 2 ? Message::typed() : Message::typed().addInt(int32_t(i));
    }
};

// Shows that the wrappers see calls from inside the plug-in and from compiled code, without which
// the zero totals in the tests below would prove nothing.
TEST_F(AudioThread, TheCountersSeeThePluginsOwnCallsAndADspFunctionsMalloc) {
    // A compile inside a region: the plug-in's heap calls must reach the
    // wrappers (the compile itself runs on a thread of its own).
    auto stage2 = reinterpret_cast<int (*)(World*, CmdData*)>(pluginSymbol("cmdStage2"));
    ASSERT_NE(stage2, nullptr);
    std::string text = constantDsp(0.5f);
    CmdData cmd{};
    // The other fields stay zeroed. irText points into text, which therefore has to outlive the
    // call.
    cmd.kind = kCompileIrText;
    cmd.irText = text.data();
    counters_enter(kTestRegion);
    stage2(host().world(), &cmd);
    counters_leave(kTestRegion);
    EXPECT_NE(cmd.result, nullptr);
    // The two kinds are added because the plug-in may reach the heap through either; only that
    // something was seen matters.
    EXPECT_GT(counters_get(kTestRegion, kCountedMalloc) + counters_get(kTestRegion, kCountedNew),
              0u);

    // A DSP function that allocates and locks, called by the host through
    // the calc function: each block counts in the calc region.
    Vorbel* unit = make();
    // The state slot carries one pointer from block to block: each call frees the previous
    // allocation, makes a new one and takes the lock once. Three blocks therefore give three of
    // each. The first free may get null, which does nothing but is still a call.
    const char* allocating = R"(
declare ptr @malloc(i64)
declare void @free(ptr)
declare i32 @pthread_mutex_lock(ptr)
declare i32 @pthread_mutex_unlock(ptr)
@lock = global [64 x i8] zeroinitializer, align 16
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
  %old = load ptr, ptr %st
  call void @free(ptr %old)
  %p = call ptr @malloc(i64 16)
  store ptr %p, ptr %st
  call i32 @pthread_mutex_lock(ptr @lock)
  call i32 @pthread_mutex_unlock(ptr @lock)
  ret void
}
)";
    ASSERT_EQ(sendIr(unit, allocating, 0), "");
    // Sending the text has run plug-in code already; the reset leaves just the three blocks below.
    counters_reset();
    host().runBlocks(3);
    EXPECT_EQ(counters_get(int(PluginCall::Calc), kCountedMalloc), 3u) << describeCounts();
    EXPECT_EQ(counters_get(int(PluginCall::Calc), kCountedFree), 3u) << describeCounts();
    EXPECT_EQ(counters_get(int(PluginCall::Calc), kCountedMutexLock), 3u) << describeCounts();
    // This function reads the same state slot, frees the last allocation left there and stores
    // null, so further blocks free nothing twice.
    ASSERT_EQ(sendIr(unit, R"(
declare void @free(ptr)
define void @my_dsp(i32 %n, ptr %in, ptr %out, i64 %count, ptr %mem, i32 %ms, ptr %st, i32 %ss) {
  %old = load ptr, ptr %st
  call void @free(ptr %old)
  store ptr null, ptr %st
  ret void
}
)"),
              "");
}

// Mixes overlapping texts, odd messages and units freed during a compile, with one block for every
// eight texts, so that completions meet new commands in many orders.
TEST_F(AudioThread, DeterministicModeWithManyTextsInFlight) {
    std::vector<Vorbel*> units;
    for (int i = 0; i < 8; ++i)
        units.push_back(make());
    // Sent ahead of the others because uses-library.ll refers to names it defines.
    ASSERT_TRUE(host().sendUnitCommand(&units[0]->unit, "newir", irMessage(example("library.ll"))));
    host().runBlocks(1);

    const std::vector<std::string> all = texts(200);
    std::vector<Message> messages;
    for (const std::string& text : all)
        messages.push_back(irMessage(text));
    std::vector<Message> odd;
    for (size_t i = 0; i < 8; ++i)
        odd.push_back(oddMessage(i));

    // Refused texts are reported on standard output; capturing it keeps the test log readable, and
    // the captured text is dropped.
    testing::internal::CaptureStdout();
    for (size_t i = 0; i < all.size(); ++i) {
        Vorbel* unit = units[i % units.size()];
        ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", messages[i]));
        // True for i = 5, 21, ... 197, thirteen times, and always on unit 5, since 16 is a
        // multiple of the eight units.
        if (i % 16 == 5) { // a second text at once: the first is superseded
            ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", messages[(i + 1) % 200]));
        }
        // True for i = 7, 32, ... 182, and i / 25 then runs from 0 to 7, so each odd message is
        // sent once.
        if (i % 25 == 7) {
            ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", odd[(i / 25) % 8]));
        }
        if (i % 50 == 20) { // freed with its compile in flight
            // Holding the other thread keeps this text's compile unfinished until the unit is
            // gone. Releasing it earlier could let the compile finish first, and the case would
            // not be tested. It happens at i = 20, 70, 120 and 170, each time with a new unit put
            // in the freed one's place.
            host().holdNonRealTime();
            ASSERT_TRUE(host().sendUnitCommand(&unit->unit, "newir", messages[i]));
            release(unit);
            units[i % units.size()] = make();
            host().releaseNonRealTime();
        }
        // The queued texts compile one after another on the other thread
        // while each block completes the ones already done.
        if (i % 8 == 7) host().runBlocks(1);
    }
    // Commands still queued are completed before the counts are read; otherwise their last stages
    // and clean-ups would be missing from them.
    host().finishCommands();
    host().runBlocks(2);
    testing::internal::GetCapturedStdout();

    expectNoHeapOrLockCalls();
    expectEachEntryPointCalled();
    // 218 texts are sent: 200 from the loop, 13 sent as a second text, 4 just before a release,
    // and the library. The bound stays well below that and only guards against most of them being
    // lost.
    EXPECT_GT(counters_entries(int(PluginCall::Stage3)), 150u);
}

// Same checks with compiles running in parallel with the blocks, so which block completes a
// compile depends on timing. The expectations must hold for any such order.
TEST_F(AudioThread, LiveModeWithCompilesBesideTheBlocks) {
    std::vector<Vorbel*> units;
    for (int i = 0; i < 8; ++i)
        units.push_back(make());
    ASSERT_TRUE(host().sendUnitCommand(&units[0]->unit, "newir", irMessage(example("library.ll"))));
    // The library is finished before live mode starts, so no later text can overtake it.
    host().finishCommands();
    host().setMode(SchedulingMode::Live);

    const std::vector<std::string> all = texts(200);
    testing::internal::CaptureStdout();
    size_t sent = 0;
    unsigned long long stage3DuringBlocks = 0;
    for (int round = 0; round < 4; ++round) {
        // 50 texts over 100 blocks, to units that stay and one that is freed
        // after the round with its compiles in flight.
        const uint64_t first = host().blocksRun();
        // sent runs on across the rounds, so the four rounds of 50 go through all 200 texts once.
        for (int k = 0; k < 50; ++k, ++sent) {
            Vorbel* unit = units[sent % units.size()];
            ASSERT_TRUE(host().scheduleUnitCommand(first + uint64_t(2 * k), &unit->unit, "newir",
                                                   irMessage(all[sent])));
            // k is 3, 13, 23, 33 and 43 here, all odd, so these are messages without an argument,
            // each on the same block as a text for the same unit.
            if (k % 10 == 3) {
                ASSERT_TRUE(host().scheduleUnitCommand(first + uint64_t(2 * k), &unit->unit,
                                                       "newir", oddMessage(size_t(k))));
            }
        }
        // Taken around runBlocks alone, so stage 3 calls made later by finishCommands do not add
        // to the figure checked at the end.
        const unsigned long long before = counters_entries(int(PluginCall::Stage3));
        host().runBlocks(120);
        stage3DuringBlocks += counters_entries(int(PluginCall::Stage3)) - before;
        // A reference, so the new unit takes the freed one's place in the vector and later rounds
        // do not send to a dead pointer. Rounds 0 to 3 replace units 0 to 3.
        Vorbel*& leaving = units[size_t(round) % units.size()];
        release(leaving);
        leaving = make();
    }
    // These blocks give compiles left from the last round, including those of the unit just freed,
    // a chance to complete while audio runs; finishCommands then waits for the rest.
    host().runBlocks(40);
    host().finishCommands();
    host().runBlocks(2);
    testing::internal::GetCapturedStdout();

    expectNoHeapOrLockCalls();
    expectEachEntryPointCalled();
    // If each compile had ended only in finishCommands, the zero totals would say nothing about
    // compiling beside running blocks.
    EXPECT_GT(stage3DuringBlocks, 0u) << "no compile finished while the blocks ran";
}

} // namespace
} // namespace plugin_test
