// Asynchronous commands: stage 2 on the one non-real-time thread, the rest
// on the real-time side, with lock-free queues between the two.
#include "StandInHostImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace vorbel::host {

// Logs the command, then takes a free slot for it and passes it on. Returns 0 once the command is
// taken, kRefusedCommand when all slots are in use and -1 when called from the wrong thread, which
// is not logged.
int StandInHost::Impl::doAsyncCommand(void* replyAddr, const char* cmdName, void* cmdData,
                                      AsyncStageFn stage2, AsyncStageFn stage3,
                                      AsyncStageFn stage4, AsyncFreeFn cleanup,
                                      int completionMsgSize, void* completionMsgData) {
    // The id counter, the free slots and the command count are changed here without a lock, so
    // only the real-time side may get past this point.
    if (!onRealTimeSide()) {
        threadViolations.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "stand-in host: doAsyncCommand off the real-time thread refused\n");
        return -1;
    }

    CommandStartEntry entry{};
    // A refused command uses up an id too and stays in the command log, so the log shows attempts
    // and not only accepted commands.
    entry.id = nextCommandId++;
    entry.world = world();
    entry.replyAddr = replyAddr;
    entry.commandNameIsNull = cmdName == nullptr;
    entry.commandName.assign(cmdName);
    entry.cmdData = cmdData;
    entry.stage2 = stage2;
    entry.stage3 = stage3;
    entry.stage4 = stage4;
    entry.cleanup = cleanup;
    entry.completionMsgSize = completionMsgSize;
    entry.completionMsgData = completionMsgData;
    if (completionMsgSize > 0 && completionMsgData) {
        entry.completionCopied =
            std::min(static_cast<size_t>(completionMsgSize), sizeof entry.completionCopy);
        std::memcpy(entry.completionCopy, completionMsgData, entry.completionCopied);
    }
    entry.startedOn = ThreadRole::RealTime;
    commandLog.append(entry);

    if (freeSlots.empty()) {
        // As the server does when it cannot take a command: an error, and
        // neither a stage nor the clean-up runs.
        std::fprintf(stderr, "stand-in host: too many commands in flight, command %llu refused\n",
                     static_cast<unsigned long long>(entry.id));
        return kRefusedCommand;
    }
    CommandSlot* slot = freeSlots.back();
    freeSlots.pop_back();
    *slot = CommandSlot{};
    slot->id = entry.id;
    slot->world = world();
    slot->cmdData = cmdData;
    slot->stage2 = stage2;
    slot->stage3 = stage3;
    slot->stage4 = stage4;
    slot->cleanup = cleanup;
    slot->completionSize = completionMsgSize;
    slot->completionCopied = entry.completionCopied;
    std::memcpy(slot->completionCopy, entry.completionCopy, entry.completionCopied);

    // settleCommands compares this with repliesReceived to see whether replies are outstanding, so
    // refused commands must not be counted.
    ++commandsStarted;
    // Offline, stage 2 waits for the next completion point, so nothing runs
    // beside the caller between blocks and every run comes out the same.
    if (settings.mode == SchedulingMode::Deterministic)
        notYetQueued.push(slot);
    else
        submit(slot);
    return 0;
}

// Makes a slot available to the non-real-time thread. The semaphore is posted last, so a thread
// woken by it finds the slot already in the queue.
void StandInHost::Impl::submit(CommandSlot* slot) {
    toNonRealTime.push(slot); // cannot fail: the queue holds every slot
    submitted.fetch_add(1, std::memory_order_release);
    sem_post(&wake);
}

// Hands over the commands that deterministic mode kept back; only from here on can their stage 2
// run. In the other mode commands are submitted at once and nothing waits here.
void StandInHost::Impl::queueWaitingCommands() {
    while (CommandSlot* slot = notYetQueued.pop())
        submit(slot);
}

void StandInHost::Impl::startNonRealTimeThread() {
    // Initialised before the thread starts, because the loop may wait on it straight away.
    sem_init(&wake, 0, 0);
    nonRealTimeThread = std::thread([this] { nonRealTimeLoop(); });
}

void StandInHost::Impl::stopNonRealTimeThread() {
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        // Set under the mutex, so the loop cannot test the flag, miss the change and then go to
        // sleep at the gate.
        stopping = true;
    }
    gateChanged.notify_all();
    // The thread may be asleep in either of two places, at the gate or on the semaphore, so both
    // are signalled. The join then has to come before the semaphore is destroyed.
    sem_post(&wake);
    nonRealTimeThread.join();
    sem_destroy(&wake);
}

// Takes one slot at a time, waits at the gate while the host is held, runs stage 2 and sends the
// slot back. Stage 2 calls therefore never overlap.
void StandInHost::Impl::nonRealTimeLoop() {
    setCurrentHost(this, ThreadRole::NonRealTime);
    for (;;) {
        CommandSlot* slot = nullptr;
        // Stopping is looked at only when the queue is empty, so slots already queued still get
        // their stage 2. A wake-up left over from a slot popped without waiting just leads to one
        // more empty look.
        if (!toNonRealTime.pop(slot)) {
            {
                std::lock_guard<std::mutex> lock(gateMutex);
                if (stopping) break;
            }
            sem_wait(&wake);
            continue;
        }
        {
            std::unique_lock<std::mutex> lock(gateMutex);
            // While held, the gate opens only for as many commands as releaseStage2 has allowed;
            // without a hold the allowance plays no part.
            gateChanged.wait(lock, [&] { return stopping || !held || allowance > 0; });
            if (held && allowance > 0) --allowance;
            ++started;
            nonRealTimeBusy = true;
        }
        if (slot->stage2) {
            // Noted in the slot and not logged from here; drainReplies writes the log entry later
            // on the real-time side. The number is drawn before the call, so it marks the start of
            // stage 2.
            slot->stage2Sequence = nextSequence();
            slot->stage2Thread = std::this_thread::get_id();
            slot->stage2Result = slot->stage2(slot->world, slot->cmdData);
            slot->stage2Ran = true;
            std::fflush(stdout);
        }
        // Pushed before processed goes up, so releaseStage2, once it sees the new count, finds the
        // slot in the reply queue.
        toRealTime.push(slot);
        {
            std::lock_guard<std::mutex> lock(gateMutex);
            nonRealTimeBusy = false;
            ++processed;
        }
        gateChanged.notify_all();
    }
    setCurrentHost(nullptr, ThreadRole::Other);
}

// Moves finished slots from the shared queue to the real-time side's own list and logs their stage
// 2. It runs no further stage, which lets a test look at the state between stages 2 and 3.
void StandInHost::Impl::drainReplies() {
    CommandSlot* slot = nullptr;
    while (toRealTime.pop(slot)) {
        ++repliesReceived;
        if (slot->stage2Ran)
            stageLog.append(StageEvent{slot->id, Stage::Stage2, slot->stage2Result,
                                       ThreadRole::NonRealTime, slot->stage2Thread,
                                       slot->stage2Sequence});
        awaitingCompletion.push(slot);
    }
}

// Runs what follows stage 2 on the calling thread. A stage that returns 0 cancels the later stages
// and the completion message, but the clean-up still runs: with 0 from stage 2 the log shows
// Stage2 and then Cleanup.
void StandInHost::Impl::completeCommand(CommandSlot* slot) {
    auto log = [&](Stage stage, int result) {
        stageLog.append(StageEvent{slot->id, stage, result, ThreadRole::RealTime,
                                   std::this_thread::get_id(), nextSequence()});
    };
    // A command without a stage 2 counts as having succeeded there.
    bool goOn = !slot->stage2Ran || slot->stage2Result != 0;
    if (goOn && slot->stage3) {
        int result;
        {
            ObservedCall observed(this, PluginCall::Stage3);
            result = slot->stage3(slot->world, slot->cmdData);
        }
        log(Stage::Stage3, result);
        goOn = result != 0;
    }
    if (goOn && slot->completionSize > 0) {
        log(Stage::CompletionMessage, 0);
        if (completionHandler) completionHandler(slot->completionCopy, slot->completionSize);
    }
    if (goOn && slot->stage4) {
        int result;
        {
            ObservedCall observed(this, PluginCall::Stage4);
            result = slot->stage4(slot->world, slot->cmdData);
        }
        log(Stage::Stage4, result);
    }
    if (slot->cleanup) {
        // Logged before the call, unlike stages 3 and 4, which must return first because their
        // result goes into the entry.
        log(Stage::Cleanup, 0);
        ObservedCall observed(this, PluginCall::Cleanup);
        slot->cleanup(slot->world, slot->cmdData);
    }
    ++commandsFinished;
    // Given back only after the clean-up, so a command started from within one of these stages
    // cannot overwrite the slot still in use.
    freeSlots.push_back(slot); // capacity reserved for every slot
}

size_t StandInHost::Impl::completeAwaiting() {
    size_t done = 0;
    while (CommandSlot* slot = awaitingCompletion.pop()) {
        completeCommand(slot);
        ++done;
    }
    return done;
}

// Brings commands as far as the holds allow. Without waitForUnheld it returns as soon as no reply
// is ready to complete; with it, it stays until every started command has replied.
void StandInHost::Impl::settleCommands(bool waitForUnheld) {
    // Counts the rounds that found nothing to do: the first 63 yield, later ones sleep for 50
    // microseconds.
    unsigned spins = 0;
    for (;;) {
        queueWaitingCommands();
        drainReplies();
        if (!completionsHeld && !awaitingCompletion.empty()) {
            completeAwaiting(); // may start further commands
            continue;
        }
        // While the host is held, stage 2 may be stopped at the gate, and waiting for its reply
        // could last forever.
        if (!waitForUnheld || heldFlag.load(std::memory_order_acquire)) return;
        // With 3 commands started and 2 replies in, the loop goes on. Replies are counted and not
        // completions, so held completions do not block it.
        if (repliesReceived == commandsStarted) return;
        // Offline rendering only: the block waits for stage 2 to come back.
        if (++spins < 64)
            std::this_thread::yield();
        else
            std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
}

// Closes the gate and waits for a stage 2 already running, so that none is in progress on return.
// Allowance left from an earlier release is dropped.
void StandInHost::Impl::hold() {
    std::unique_lock<std::mutex> lock(gateMutex);
    held = true;
    heldFlag.store(true, std::memory_order_release);
    allowance = 0;
    gateChanged.wait(lock, [&] { return !nonRealTimeBusy; });
}

void StandInHost::Impl::release() {
    {
        std::lock_guard<std::mutex> lock(gateMutex);
        held = false;
        heldFlag.store(false, std::memory_order_release);
        allowance = 0;
    }
    gateChanged.notify_all();
}

// Lets up to n queued commands through stage 2, waits for them and returns how many there were:
// asked for 3 with 2 queued, it returns 2.
size_t StandInHost::Impl::releaseStage2(size_t n) {
    // With no live thread running, the caller acts as the real-time side and queues the waiting
    // commands itself; otherwise they would not be counted below.
    if (!liveRunning.load()) {
        RealTimeScope scope(this);
        queueWaitingCommands();
    }
    size_t count = 0;
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        size_t queued = submitted.load(std::memory_order_acquire) - started;
        count = std::min(n, queued);
        if (held) allowance += count;
        // A command already in stage 2 will raise processed as well, so it is added to the target:
        // with 4 processed, 1 busy and 2 let through, the wait ends at 7.
        size_t target = processed + count + (nonRealTimeBusy ? 1 : 0);
        gateChanged.notify_all();
        gateChanged.wait(lock, [&] { return processed >= target; });
    }
    if (!liveRunning.load()) {
        RealTimeScope scope(this);
        // Only fetches the replies; stage 3 and the clean-up are left to a later settling.
        drainReplies();
    }
    std::fflush(stdout);
    return count;
}

// Includes a command whose stage 2 is running right now: with 1 kept back, 5 submitted and 3
// processed it returns 3.
size_t StandInHost::Impl::awaitingStage2() {
    std::lock_guard<std::mutex> lock(gateMutex);
    return notYetQueued.size() + submitted.load(std::memory_order_acquire) - processed;
}

} // namespace vorbel::host
