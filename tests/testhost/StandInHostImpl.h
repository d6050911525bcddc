// The stand-in host's inner state, shared by the files that implement it.
#pragma once

#include "FixedLog.h"
#include "FixedName.h"
#include "RealTimePool.h"
#include "SlotRing.h"
#include "StandInHost.h"

#include <boost/lockfree/spsc_queue.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <semaphore.h>

namespace vorbel::host {

// The server's World, with the host behind it: plug-ins see only `world`.
struct HostWorld {
    static constexpr uint32_t kMagic = 0x574F524Cu; // "WORL"
    World world;
    uint32_t magic;
    StandInHost::Impl* host;
};

// One asynchronous command, from doAsyncCommand to its clean-up. Owned by
// the real-time side except while queued for or running stage 2.
struct CommandSlot {
    static constexpr size_t kCompletionCopyBytes = 256;

    uint64_t id = 0;
    World* world = nullptr;
    void* cmdData = nullptr;
    AsyncStageFn stage2 = nullptr;
    AsyncStageFn stage3 = nullptr;
    AsyncStageFn stage4 = nullptr;
    AsyncFreeFn cleanup = nullptr;
    int completionSize = 0;
    size_t completionCopied = 0;
    char completionCopy[kCompletionCopyBytes] = {};

    // Written by the non-real-time thread before the slot is handed back.
    bool stage2Ran = false;
    int stage2Result = 1;
    std::thread::id stage2Thread;
    uint64_t stage2Sequence = 0;
};

struct CommandStartEntry {
    uint64_t id;
    World* world;
    void* replyAddr;
    bool commandNameIsNull;
    FixedName commandName;
    void* cmdData;
    AsyncStageFn stage2, stage3, stage4;
    AsyncFreeFn cleanup;
    int completionMsgSize;
    void* completionMsgData;
    size_t completionCopied;
    char completionCopy[CommandSlot::kCompletionCopyBytes];
    ThreadRole startedOn;
};

struct DefineEntry {
    DefineCall::Kind kind;
    FixedName unitName;
    FixedName commandName;
    size_t recordSize;
    UnitCtorFunc ctor;
    UnitDtorFunc dtor;
    uint32_t flags;
    UnitCmdFunc handler;
    ThreadRole thread;
    int result;
};

struct UnitEntry {
    FixedName name;
    size_t recordSize;
    UnitCtorFunc ctor;
    UnitDtorFunc dtor;
    uint32_t flags;
};

struct UnitCommandEntry {
    FixedName unitName;
    FixedName commandName;
    UnitCmdFunc handler;
};

struct UnitInstance {
    Unit* record = nullptr;
    size_t definition = 0;
    Rate rate{};
    std::vector<float> inputStorage;
    std::vector<float> outputStorage;
    std::unique_ptr<float*[]> inputs;
    std::unique_ptr<float*[]> outputs;
    std::unique_ptr<Wire[]> inputWires;
    std::unique_ptr<Wire*[]> inputWireList;
};

struct ScheduledCommand {
    uint64_t block;
    Unit* unit;
    std::string command;
    Message message;
};

struct StandInHost::Impl {
    static constexpr size_t kMaxUnitDefinitions = 64;
    static constexpr size_t kMaxUnitCommands = 256;

    explicit Impl(const HostSettings& s);
    ~Impl();

    // Interface-table entries (HostTable.cpp).
    int defineUnit(const char* name, size_t recordSize, UnitCtorFunc ctor, UnitDtorFunc dtor,
                   uint32_t flags);
    int defineUnitCmd(const char* unitName, const char* cmdName, UnitCmdFunc handler);
    void* rtAlloc(size_t size);
    void rtFree(void* ptr);
    int doAsyncCommand(void* replyAddr, const char* cmdName, void* cmdData, AsyncStageFn stage2,
                       AsyncStageFn stage3, AsyncStageFn stage4, AsyncFreeFn cleanup,
                       int completionMsgSize, void* completionMsgData);

    // Asynchronous commands (AsyncCommands.cpp).
    void startNonRealTimeThread();
    void stopNonRealTimeThread();
    void nonRealTimeLoop();
    void submit(CommandSlot* slot);          // real-time side
    void queueWaitingCommands();             // real-time side
    void drainReplies();                     // real-time side
    size_t completeAwaiting();               // real-time side
    void completeCommand(CommandSlot* slot); // real-time side
    void settleCommands(bool waitForUnheld); // real-time side
    void hold();
    void release();
    size_t releaseStage2(size_t n);
    size_t awaitingStage2();

    // Units and blocks (StandInHost.cpp).
    void refreshWorld();
    UnitInstance* find(Unit* unit);
    const UnitCommandEntry* findCommand(const UnitInstance& instance,
                                        std::string_view command) const;
    void deliver(Unit* unit, const std::string& command, const Message& message);
    void deliverScheduled();
    void runOneBlock(int32_t blockLength);
    void requireIdle(const char* what) const;

    bool onRealTimeSide() const;
    World* world() { return &worldRecord.world; }
    uint64_t nextSequence() { return sequence.fetch_add(1, std::memory_order_relaxed) + 1; }

    HostSettings settings;
    HostWorld worldRecord{};
    RealTimePool pool;

    std::vector<UnitEntry> unitDefinitions;
    std::vector<UnitCommandEntry> unitCommands;
    FixedLog<DefineEntry> defineLog;
    FixedLog<AllocEvent> allocLog;
    FixedLog<CommandStartEntry> commandLog;
    FixedLog<StageEvent> stageLog;
    std::atomic<uint64_t> sequence{0};
    std::atomic<size_t> threadViolations{0};
    size_t invalidFrees = 0;
    std::string lastError;

    std::vector<std::unique_ptr<UnitInstance>> units;
    uint64_t blocksRun = 0;
    std::vector<ScheduledCommand> scheduled;
    size_t nextScheduled = 0;
    std::function<void(uint64_t)> beforeBlock;
    std::function<void(uint64_t)> afterBlock;
    std::function<void(const char*, int)> completionHandler;
    PluginCallObserver observer;
    std::atomic<bool> liveRunning{false};

    // Command slots and the hand-offs between the two sides.
    std::vector<CommandSlot> slots;
    std::vector<CommandSlot*> freeSlots; // real-time side only
    uint64_t nextCommandId = 1;
    size_t commandsStarted = 0;  // real-time side
    size_t commandsFinished = 0; // real-time side
    size_t repliesReceived = 0;  // real-time side
    boost::lockfree::spsc_queue<CommandSlot*> toNonRealTime;
    boost::lockfree::spsc_queue<CommandSlot*> toRealTime;
    SlotRing notYetQueued;       // deterministic mode: started, not yet handed over
    SlotRing awaitingCompletion; // stage 2 done, rest not yet run
    bool completionsHeld = false;
    std::atomic<size_t> submitted{0};

    // The gate in front of stage 2. Only the non-real-time thread and the
    // controlling (test) thread take this lock; the real-time side never does.
    std::mutex gateMutex;
    std::condition_variable gateChanged;
    bool held = false;
    std::atomic<bool> heldFlag{false};
    size_t allowance = 0;
    size_t started = 0;
    size_t processed = 0;
    bool nonRealTimeBusy = false;
    bool stopping = false;
    sem_t wake;
    std::thread nonRealTimeThread;
};

// Marks the calling thread as a host's real-time side for a scope.
class RealTimeScope {
public:
    explicit RealTimeScope(StandInHost::Impl* host);
    ~RealTimeScope();
    RealTimeScope(const RealTimeScope&) = delete;
    RealTimeScope& operator=(const RealTimeScope&) = delete;

private:
    StandInHost::Impl* previousHost_;
    ThreadRole previousRole_;
};

// Brackets one call into a plug-in for the host's observer.
class ObservedCall {
public:
    ObservedCall(const StandInHost::Impl* host, PluginCall call)
        : observer_(host->observer), call_(call) {
        if (observer_.enter) observer_.enter(call_, observer_.context);
    }
    ~ObservedCall() {
        if (observer_.leave) observer_.leave(call_, observer_.context);
    }
    ObservedCall(const ObservedCall&) = delete;
    ObservedCall& operator=(const ObservedCall&) = delete;

private:
    PluginCallObserver observer_;
    PluginCall call_;
};

// The host whose plug-in calls this thread is serving, and in which role.
StandInHost::Impl* currentHost();
void setCurrentHost(StandInHost::Impl* host, ThreadRole role);

} // namespace vorbel::host
