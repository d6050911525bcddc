// A small synthesis host for running unit-generator plug-ins in tests and
// offline renders: loads a plug-in, builds units, runs blocks on a
// real-time side, and runs asynchronous commands on one non-real-time
// thread. Everything a plug-in does through the interface table is logged
// so tests can check it.
#pragma once

#include "HostMessage.h"

#include "ServerInterface.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace vorbel::host {

// What a plug-in built on the server's headers exports as `load`.
typedef void (*PluginLoadFunc)(InterfaceTable* table);

enum class SchedulingMode {
    // Every command sent before block K has run all its stages before block
    // K is computed (unless the non-real-time queue is held). Stage 2 runs
    // only inside runBlocks, finishCommands and releaseStage2, so nothing
    // runs beside the caller between those calls.
    Deterministic,
    // Blocks are paced at the block duration on a thread of their own; the
    // real-time loop never waits for the non-real-time thread.
    Live,
};

// What doAsynchronousCommand returns for a command it cannot take.
constexpr int kRefusedCommand = -1;

enum class ThreadRole { Other, RealTime, NonRealTime };

// A call into a plug-in on the real-time side.
enum class PluginCall { Constructor, Destructor, Calc, UnitCommand, Stage3, Stage4, Cleanup };

// Called right before and right after each PluginCall, on the thread that
// makes it (calls may nest: a refused command's clean-up runs inside its
// handler). Plain pointers, so observing allocates nothing.
struct PluginCallObserver {
    void (*enter)(PluginCall call, void* context) = nullptr;
    void (*leave)(PluginCall call, void* context) = nullptr;
    void* context = nullptr;
};

struct LoadResult {
    bool ok = false;
    std::string message; // names the file on failure
    explicit operator bool() const { return ok; }
};

struct UnitDefinition {
    std::string name;
    size_t recordSize = 0;
    UnitCtorFunc ctor = nullptr;
    UnitDtorFunc dtor = nullptr;
    uint32_t flags = 0;
};

struct UnitCommandDefinition {
    std::string unitName;
    std::string commandName;
    UnitCmdFunc handler = nullptr;
};

// One call of defineUnit or defineUnitCmd, as the plug-in made it.
struct DefineCall {
    enum Kind { kUnit, kUnitCommand } kind = kUnit;
    std::string unitName;
    std::string commandName; // kUnitCommand only
    size_t recordSize = 0;   // kUnit only
    UnitCtorFunc ctor = nullptr;
    UnitDtorFunc dtor = nullptr;
    uint32_t flags = 0;
    UnitCmdFunc handler = nullptr;
    ThreadRole thread = ThreadRole::Other;
    int result = 0; // what the host returned: 0 accepted, non-zero refused
};

struct AllocEvent {
    enum Kind { Alloc, Free } kind = Alloc;
    size_t size = 0;     // requested size (Alloc) or the block's size (Free)
    void* ptr = nullptr; // NULL for an exhausted Alloc or a free of NULL
    World* world = nullptr;
    uint64_t sequence = 0; // shared ordering with StageEvent
};

// The arguments one doAsyncCommand call received.
struct AsyncCommandRecord {
    uint64_t id = 0; // 1, 2, ... in the order commands were started
    World* world = nullptr;
    void* replyAddr = nullptr;
    bool commandNameIsNull = false;
    std::string commandName;
    void* cmdData = nullptr;
    AsyncStageFn stage2 = nullptr;
    AsyncStageFn stage3 = nullptr;
    AsyncStageFn stage4 = nullptr;
    AsyncFreeFn cleanup = nullptr;
    int completionMsgSize = 0;
    void* completionMsgData = nullptr;
    std::vector<char> completionMsg; // copy of the bytes at start time
    ThreadRole startedOn = ThreadRole::Other;
};

enum class Stage { Stage2, Stage3, Stage4, CompletionMessage, Cleanup };

// One stage that ran. Skipped (NULL) stages leave no event.
struct StageEvent {
    uint64_t commandId = 0;
    Stage stage = Stage::Stage2;
    int result = 0; // the stage's return value; 0 for completion and clean-up
    ThreadRole thread = ThreadRole::Other;
    std::thread::id threadId;
    uint64_t sequence = 0;
};

struct UnitOptions {
    uint32_t numInputs = 1;
    uint32_t numOutputs = 1;
    std::optional<double> sampleRate; // this unit's rate record; host rate if unset
    // The rate of every input (calc_FullRate, calc_BufRate or calc_ScalarRate).
    // A non-audio input is one value, as in the server.
    int32_t inputRate = calc_FullRate;
};

struct HostSettings {
    double sampleRate = 48000.0;
    int32_t blockSize = 64;
    size_t realTimePoolBytes = 8u << 20;
    SchedulingMode mode = SchedulingMode::Deterministic;
    size_t maxCommandsInFlight = 256;
    size_t logCapacity = 1u << 14; // events kept per log; the rest are counted as dropped
};

// Byte patterns the host fills memory with, so unwritten fields show.
constexpr unsigned char kUnitRecordFill = 0xA5;
constexpr unsigned char kRealTimeBlockFill = 0xC3;
constexpr unsigned char kOutputBufferFill = 0x7F; // 0x7F7F7F7F as a float: ~3.4e38

class StandInHost {
public:
    explicit StandInHost(HostSettings settings = {});
    ~StandInHost(); // finishes every command still in flight, then frees all units
    StandInHost(const StandInHost&) = delete;
    StandInHost& operator=(const StandInHost&) = delete;

    // --- Settings. Rate and block size apply to units made afterwards; the
    // pool size can change only while no real-time block is handed out.
    void setSampleRate(double hz);
    void setBlockSize(int32_t samples);
    bool setRealTimePoolSize(size_t bytes);
    void setMode(SchedulingMode mode);
    const HostSettings& settings() const;

    // --- Loading. The shared object stays loaded for the life of the
    // process; its `load` is called once per call here.
    LoadResult loadPlugin(const std::string& path);
    // Same, for a plug-in linked into the test itself.
    LoadResult loadPlugin(PluginLoadFunc load, const std::string& label);
    static const InterfaceTable& interfaceTable();

    std::vector<UnitDefinition> units() const;
    std::vector<UnitCommandDefinition> unitCommands() const;
    std::vector<DefineCall> defineCalls() const;

    // --- Units. The record is allocated at the registered size, filled with
    // kUnitRecordFill, the header filled in, then the constructor called.
    // Inputs start at zero, outputs at kOutputBufferFill. Without
    // kUnitDef_CantAliasInputsToOutputs output i shares storage with audio
    // input i.
    // NULL (and lastError()) for an unknown name.
    Unit* makeUnit(const std::string& name, const UnitOptions& options = {});
    void freeUnit(Unit* unit); // destructor, then the record
    float* inputBuffer(Unit* unit, uint32_t index);
    float* outputBuffer(Unit* unit, uint32_t index);
    Rate* rateRecord(Unit* unit); // writable, for per-unit rates
    World* world();
    const std::string& lastError() const;

    // --- Blocks. Each block: scheduled commands for it are delivered,
    // finished commands completed (deterministic mode: all commands not
    // held back), then every unit's calc function called in creation order.
    // Live mode runs the blocks on the real-time thread, paced, and
    // returns when they are done.
    void runBlocks(uint64_t count);
    void runBlocks(uint64_t count, int32_t blockLength); // 0 <= blockLength <= blockSize
    uint64_t blocksRun() const;
    // Called on the real-time side around each block (e.g. to stream
    // input in and output out); must not allocate.
    void setBlockHooks(std::function<void(uint64_t block)> before,
                       std::function<void(uint64_t block)> after);

    // --- Unit commands. sendUnitCommand runs the handler now, on the
    // calling thread acting as the real-time thread. false (and
    // lastError()) if the unit has no such command.
    bool sendUnitCommand(Unit* unit, const std::string& command, const Message& message);
    // Delivered at the start of block `block` (counted like blocksRun()),
    // in either mode. false if the unit has no such command now.
    bool scheduleUnitCommand(uint64_t block, Unit* unit, const std::string& command,
                             Message message);

    // --- Non-real-time queue control.
    void holdNonRealTime();    // stage 2 of queued commands waits
    void releaseNonRealTime(); // back to running the queue freely
    // Lets the next n queued commands through stage 2 and waits until they
    // are done (their stage 3 etc. runs at the next completion point).
    // Returns how many went through (fewer if the queue ran short).
    size_t releaseStage2(size_t n = 1);
    // While held, blocks do not run stage 3 / stage 4 / clean-up.
    void holdCompletions();
    void releaseCompletions();
    // Runs the real-time side of every command whose stage 2 is done, now,
    // on the calling thread acting as the real-time thread.
    size_t runCompletions();
    size_t commandsInFlight() const; // started, clean-up not yet run
    size_t commandsAwaitingStage2() const;
    // Blocks the caller until every command not held back has been
    // completed (processing completions as the real-time side).
    void finishCommands();

    // Called for a command's completion message, after stage 3 (on the
    // real-time side).
    void setCompletionMessageHandler(std::function<void(const char* data, int size)> handler);

    // For checks that watch what a plug-in does inside its real-time entry
    // points; {} to stop.
    void setPluginCallObserver(PluginCallObserver observer);

    // --- Logs. Read them while no live run is going.
    std::vector<AllocEvent> allocEvents() const;
    std::vector<AsyncCommandRecord> asyncCommands() const;
    // In the order the stages ran. A stage 2 shows once the real-time side
    // has taken its command back (next block, releaseStage2, runCompletions,
    // finishCommands).
    std::vector<StageEvent> stageEvents() const;
    size_t droppedLogEvents() const;
    void clearLogs();

    // --- Real-time allocator state.
    size_t poolBytesInUse() const;
    size_t liveBlockCount() const;
    // Calls of rtAlloc, rtFree or doAsyncCommand off the real-time thread;
    // such allocations return NULL and such frees are ignored.
    size_t realTimeThreadViolations() const;
    size_t invalidFrees() const; // pointers that are not a live block

    // --- Threads.
    bool isRealTimeThread() const; // the calling thread is this host's real-time side now
    static ThreadRole currentThreadRole();
    std::thread::id nonRealTimeThreadId() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

} // namespace vorbel::host
