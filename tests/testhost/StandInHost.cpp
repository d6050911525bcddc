/*
 * Drives plug-in units without the server: it runs a plug-in's load entry, builds each unit's
 * record, wires and buffers, and then runs blocks. Each block delivers the commands that are due,
 * settles asynchronous ones, and calls the units' calc functions between the two hooks.
 * Constructors, destructors, unit commands and calc functions run inside a RealTimeScope, while
 * load runs with the role Other. Calls that would disturb a live run go through requireIdle and
 * throw.
 */
#include "StandInHostImpl.h"

#include "PluginLoader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace vorbel::host {

namespace {
constexpr unsigned char kFreedRecordFill = 0xDD;

// A rate record as the server fills it for `bufLength` samples a block.
Rate rateFor(double sampleRate, int32_t bufLength) {
    Rate rate{};
    rate.mSampleRate = sampleRate;
    rate.mSampleDur = 1.0 / sampleRate;
    rate.mBufLength = bufLength;
    rate.mBufDuration = bufLength / sampleRate;
    // 48000 Hz with 64 samples gives 750 blocks a second. A length of 0 is treated as 1 here to
    // avoid dividing by zero.
    rate.mBufRate = sampleRate / (bufLength > 0 ? bufLength : 1);
    rate.mSlopeFactor = bufLength > 0 ? 1.0 / bufLength : 1.0;
    rate.mRadiansPerSample = 2.0 * 3.141592653589793 / sampleRate;
    // The block is split into groups of three: 64 samples give 21 loops with 1 left over.
    rate.mFilterLoops = bufLength / 3;
    rate.mFilterRemain = bufLength % 3;
    rate.mFilterSlope = rate.mFilterLoops ? 1.0 / rate.mFilterLoops : 0.0;
    return rate;
}
} // namespace

// Copies the settings into the world and derives its rates, so it must be called after any change
// to the sample rate, block size or mode.
void StandInHost::Impl::refreshWorld() {
    World& w = worldRecord.world;
    w.mSampleRate = settings.sampleRate;
    w.mBufLength = settings.blockSize;
    w.mFullRate = rateFor(settings.sampleRate, settings.blockSize);
    // The control rate is one value per block: with 48000 Hz and 64 samples, a rate of 750 with a
    // length of 1.
    w.mBufRate = rateFor(w.mFullRate.mBufRate, 1);
    w.mRealTime = settings.mode == SchedulingMode::Live;
}

StandInHost::Impl::Impl(const HostSettings& s)
    : settings(s), pool(s.realTimePoolBytes), defineLog(s.logCapacity), allocLog(s.logCapacity),
      commandLog(s.logCapacity), stageLog(s.logCapacity), slots(s.maxCommandsInFlight),
      toNonRealTime(s.maxCommandsInFlight ? s.maxCommandsInFlight : 1),
      toRealTime(s.maxCommandsInFlight ? s.maxCommandsInFlight : 1),
      notYetQueued(s.maxCommandsInFlight), awaitingCompletion(s.maxCommandsInFlight) {
    // hostOf needs both fields to lead from a world back to this host.
    worldRecord.magic = HostWorld::kMagic;
    worldRecord.host = this;
    refreshWorld();
    // defineUnit and defineUnitCmd refuse new entries at this capacity, so the reservation is both
    // the limit and what keeps them off the heap.
    unitDefinitions.reserve(kMaxUnitDefinitions);
    unitCommands.reserve(kMaxUnitCommands);
    freeSlots.reserve(slots.size());
    // Pushed in reverse, so the first slot ends up at the back of the list. The pointers hold only
    // while slots is never resized.
    for (auto it = slots.rbegin(); it != slots.rend(); ++it)
        freeSlots.push_back(&*it);
    // Comes last, so the thread starts with the world and the lists already set up.
    startNonRealTimeThread();
}

StandInHost::Impl::~Impl() {
    // Holds are lifted first so that held commands can settle. Units are then destroyed while the
    // pool and the non-real-time thread still exist, and only after that does the thread stop.
    release();
    completionsHeld = false;
    {
        RealTimeScope scope(this);
        settleCommands(true);
        // Newest unit first, the reverse of the order they were made in.
        for (auto it = units.rbegin(); it != units.rend(); ++it) {
            Unit* record = (*it)->record;
            const UnitEntry& def = unitDefinitions[(*it)->definition];
            if (def.dtor) {
                ObservedCall observed(this, PluginCall::Destructor);
                def.dtor(record);
            }
            std::free(record);
        }
        units.clear();
    }
    stopNonRealTimeThread();
    worldRecord.magic = 0; // a stray call after this is reported, not followed
    std::fflush(stdout);
}

// The flag is set only while runBlocks has its live thread running, so a deterministic run does
// not trip this check.
void StandInHost::Impl::requireIdle(const char* what) const {
    if (liveRunning.load()) throw std::logic_error(std::string(what) + " during a live run");
}

// Compares addresses without reading through the pointer, so asking about a unit that has been
// freed is allowed and gives null.
UnitInstance* StandInHost::Impl::find(Unit* unit) {
    for (auto& instance : units)
        if (instance->record == unit) return instance.get();
    return nullptr;
}

// Commands belong to the unit's name, not to the instance, so one defined after the unit was made
// is found too.
const UnitCommandEntry* StandInHost::Impl::findCommand(const UnitInstance& instance,
                                                       std::string_view command) const {
    std::string_view unitName = unitDefinitions[instance.definition].name.view();
    for (auto& cmd : unitCommands)
        if (cmd.unitName == unitName && cmd.commandName == command) return &cmd;
    return nullptr;
}

void StandInHost::Impl::deliver(Unit* unit, const std::string& command, const Message& message) {
    UnitInstance* instance = find(unit);
    if (!instance) return; // freed before its command came due
    const UnitCommandEntry* cmd = findCommand(*instance, command);
    if (!cmd) return;
    // The iterator reads a buffer inside the message, so the message must stay unchanged until the
    // handler returns.
    sc_msg_iter it = message.iterator();
    ObservedCall observed(this, PluginCall::UnitCommand);
    cmd->handler(unit, &it);
}

void StandInHost::Impl::deliverScheduled() {
    // The list is sorted by block, so the first entry still in the future ends the loop. Entries
    // whose block has already passed are delivered as well. Delivered entries are only stepped
    // over here; runBlocks erases them after the run.
    while (nextScheduled < scheduled.size() && scheduled[nextScheduled].block <= blocksRun) {
        const ScheduledCommand& c = scheduled[nextScheduled++];
        deliver(c.unit, c.command, c.message);
    }
}

// The order is fixed: a command scheduled for block 3 reaches its unit before that unit computes
// block 3. Deterministic mode passes true to settleCommands, as finishCommands does.
void StandInHost::Impl::runOneBlock(int32_t blockLength) {
    deliverScheduled();
    settleCommands(settings.mode == SchedulingMode::Deterministic);
    if (beforeBlock) beforeBlock(blocksRun);
    // Units run in the order they were made. One whose constructor set no calc function is
    // skipped.
    for (auto& instance : units)
        if (instance->record->mCalcFunc) {
            ObservedCall observed(this, PluginCall::Calc);
            instance->record->mCalcFunc(instance->record, blockLength);
        }
    if (afterBlock) afterBlock(blocksRun);
    // Advanced last, so both hooks of a block get the same number, counting from 0.
    ++blocksRun;
}

// ---------------------------------------------------------------------------

StandInHost::StandInHost(HostSettings settings) : impl_(std::make_unique<Impl>(settings)) {}

StandInHost::~StandInHost() = default;

void StandInHost::setSampleRate(double hz) {
    impl_->requireIdle("setSampleRate");
    // Units that already exist keep the rate they were made with, since each has its own copy.
    impl_->settings.sampleRate = hz;
    impl_->refreshWorld();
}

void StandInHost::setBlockSize(int32_t samples) {
    impl_->requireIdle("setBlockSize");
    if (samples < 0) throw std::invalid_argument("block size below 0");
    if (!impl_->units.empty())
        throw std::logic_error("setBlockSize while units exist: their buffers are sized already");
    impl_->settings.blockSize = samples;
    impl_->refreshWorld();
}

bool StandInHost::setRealTimePoolSize(size_t bytes) {
    impl_->requireIdle("setRealTimePoolSize");
    // The setting changes only if the pool did, so the two stay in agreement when live blocks
    // prevent the resize.
    if (!impl_->pool.resize(bytes)) return false;
    impl_->settings.realTimePoolBytes = bytes;
    return true;
}

void StandInHost::setMode(SchedulingMode mode) {
    impl_->requireIdle("setMode");
    impl_->settings.mode = mode;
    impl_->refreshWorld();
    // Commands still waiting to be queued are handed on under the new mode, with this thread
    // acting as the real-time side.
    RealTimeScope scope(impl_.get());
    impl_->queueWaitingCommands();
}

const HostSettings& StandInHost::settings() const {
    return impl_->settings;
}

LoadResult StandInHost::loadPlugin(const std::string& path) {
    std::string error;
    PluginLoadFunc load = openPlugin(path, error);
    if (!load) {
        impl_->lastError = error;
        return LoadResult{false, error};
    }
    return loadPlugin(load, path);
}

LoadResult StandInHost::loadPlugin(PluginLoadFunc load, const std::string& label) {
    impl_->requireIdle("loadPlugin");
    if (!load) return LoadResult{false, "plug-in '" + label + "' has no 'load' entry"};
    StandInHost::Impl* previousHost = currentHost();
    ThreadRole previousRole = currentThreadRole();
    // The define entries find this host through the thread. The role Other means that rtAlloc
    // called from load is refused.
    setCurrentHost(impl_.get(), ThreadRole::Other);
    load(const_cast<InterfaceTable*>(&interfaceTable()));
    setCurrentHost(previousHost, previousRole);
    std::fflush(stdout);
    // Success means that load was found and run. Definitions the host refused show up in
    // defineCalls with a nonzero result.
    return LoadResult{true, {}};
}

std::vector<UnitDefinition> StandInHost::units() const {
    std::vector<UnitDefinition> out;
    for (auto& def : impl_->unitDefinitions)
        out.push_back({def.name.str(), def.recordSize, def.ctor, def.dtor, def.flags});
    return out;
}

std::vector<UnitCommandDefinition> StandInHost::unitCommands() const {
    std::vector<UnitCommandDefinition> out;
    for (auto& cmd : impl_->unitCommands)
        out.push_back({cmd.unitName.str(), cmd.commandName.str(), cmd.handler});
    return out;
}

std::vector<DefineCall> StandInHost::defineCalls() const {
    std::vector<DefineCall> out;
    for (auto& e : impl_->defineLog.entries()) {
        DefineCall call;
        call.kind = e.kind;
        call.unitName = e.unitName.str();
        call.commandName = e.commandName.str();
        call.recordSize = e.recordSize;
        call.ctor = e.ctor;
        call.dtor = e.dtor;
        call.flags = e.flags;
        call.handler = e.handler;
        call.thread = e.thread;
        call.result = e.result;
        out.push_back(call);
    }
    return out;
}

Unit* StandInHost::makeUnit(const std::string& name, const UnitOptions& options) {
    impl_->requireIdle("makeUnit");
    auto& defs = impl_->unitDefinitions;
    auto def =
        std::find_if(defs.begin(), defs.end(), [&](const UnitEntry& d) { return d.name == name; });
    if (def == defs.end()) {
        impl_->lastError = "no unit named '" + name + "' is defined";
        return nullptr;
    }

    auto instance = std::make_unique<UnitInstance>();
    // Kept as an index, which still leads to the same name after the unit is defined again.
    instance->definition = static_cast<size_t>(def - defs.begin());
    const int32_t blockSize = impl_->settings.blockSize;
    instance->rate =
        rateFor(options.sampleRate.value_or(impl_->settings.sampleRate), blockSize);

    // An audio input is a block; a control-rate or constant one a single value.
    const size_t block = static_cast<size_t>(blockSize);
    const bool audioInputs = options.inputRate == calc_FullRate;
    const size_t inputLength = audioInputs ? block : 1;
    const bool apart = (def->flags & kUnitDef_CantAliasInputsToOutputs) != 0;
    // Unless the unit forbids it, the first outputs share the buffers of the inputs with the same
    // index. With 2 audio inputs and 3 outputs, outputs 0 and 1 are the input buffers and only
    // output 2 has its own storage. Control-rate inputs hold one value, too short to double as an
    // output block.
    const uint32_t shared =
        apart || !audioInputs ? 0 : std::min(options.numInputs, options.numOutputs);
    // At least one element, so data() points at real storage even with no inputs or a block size
    // of 0.
    instance->inputStorage.assign(std::max<size_t>(options.numInputs * inputLength, 1), 0.0f);
    float outputFill;
    // Repeats the fill byte through the whole float, so samples with storage of their own keep a
    // known pattern until the unit writes them.
    std::memset(&outputFill, kOutputBufferFill, sizeof outputFill);
    instance->outputStorage.assign(std::max<size_t>((options.numOutputs - shared) * block, 1),
                                   outputFill);
    instance->inputs.reset(new float*[options.numInputs]);
    instance->outputs.reset(new float*[options.numOutputs]);
    instance->inputWires.reset(new Wire[options.numInputs]);
    instance->inputWireList.reset(new Wire*[options.numInputs]);
    for (uint32_t i = 0; i < options.numInputs; ++i) {
        instance->inputs[i] = instance->inputStorage.data() + i * inputLength;
        instance->inputWires[i] = Wire{nullptr, options.inputRate, instance->inputs[i], 0.0f};
        instance->inputWireList[i] = &instance->inputWires[i];
    }
    for (uint32_t i = 0; i < options.numOutputs; ++i)
        instance->outputs[i] = i < shared ? instance->inputs[i]
                                          : instance->outputStorage.data() + (i - shared) * block;

    // The definition's size is used because a plug-in's record extends Unit. The fill means that
    // fields its constructor leaves unset hold a known pattern.
    Unit* record = static_cast<Unit*>(std::malloc(def->recordSize));
    if (!record) throw std::bad_alloc();
    std::memset(record, kUnitRecordFill, def->recordSize);
    record->mWorld = impl_->world();
    record->mUnitDef = nullptr;
    record->mParent = nullptr;
    record->mNumInputs = options.numInputs;
    record->mNumOutputs = options.numOutputs;
    record->mCalcRate = calc_FullRate;
    record->mSpecialIndex = 0;
    record->mParentIndex = 0;
    record->mDone = 0;
    record->mInput = instance->inputWireList.get();
    record->mOutput = nullptr;
    record->mRate = &instance->rate;
    record->mExtensions = nullptr;
    record->mInBuf = instance->inputs.get();
    record->mOutBuf = instance->outputs.get();
    // Left null for the constructor to set; the memory fill above would otherwise look like a
    // function address.
    record->mCalcFunc = nullptr;
    record->mBufLength = blockSize;
    instance->record = record;

    UnitCtorFunc ctor = def->ctor;
    // Listed before the constructor runs, so find already knows the record. Moving the instance
    // moves only its pointer, so the buffers stay where the record points.
    impl_->units.push_back(std::move(instance));
    {
        RealTimeScope scope(impl_.get());
        ObservedCall observed(impl_.get(), PluginCall::Constructor);
        ctor(record);
    }
    std::fflush(stdout);
    return record;
}

// Commands still scheduled for the unit stay in the list, and deliver drops them when it no longer
// finds the record.
void StandInHost::freeUnit(Unit* unit) {
    impl_->requireIdle("freeUnit");
    auto& units = impl_->units;
    auto it = std::find_if(units.begin(), units.end(), [&](auto& u) { return u->record == unit; });
    if (it == units.end()) throw std::invalid_argument("freeUnit: not a unit of this host");
    UnitDtorFunc dtor = impl_->unitDefinitions[(*it)->definition].dtor;
    size_t recordSize = impl_->unitDefinitions[(*it)->definition].recordSize;
    {
        RealTimeScope scope(impl_.get());
        if (dtor) {
            ObservedCall observed(impl_.get(), PluginCall::Destructor);
            dtor(unit);
        }
    }
    std::memset(unit, kFreedRecordFill, recordSize);
    std::free(unit);
    units.erase(it);
    std::fflush(stdout);
}

float* StandInHost::inputBuffer(Unit* unit, uint32_t index) {
    UnitInstance* instance = impl_->find(unit);
    // The unit is looked up before its count is read, so an unknown pointer is never followed.
    if (!instance || index >= unit->mNumInputs) throw std::out_of_range("no such input");
    return instance->inputs[index];
}

float* StandInHost::outputBuffer(Unit* unit, uint32_t index) {
    UnitInstance* instance = impl_->find(unit);
    if (!instance || index >= unit->mNumOutputs) throw std::out_of_range("no such output");
    // For a shared output this is the same memory as the input with that index, so writing one
    // changes the other.
    return instance->outputs[index];
}

Rate* StandInHost::rateRecord(Unit* unit) {
    UnitInstance* instance = impl_->find(unit);
    if (!instance) throw std::out_of_range("not a unit of this host");
    return &instance->rate;
}

World* StandInHost::world() {
    return impl_->world();
}

const std::string& StandInHost::lastError() const {
    return impl_->lastError;
}

void StandInHost::runBlocks(uint64_t count) {
    runBlocks(count, impl_->settings.blockSize);
}

void StandInHost::runBlocks(uint64_t count, int32_t blockLength) {
    Impl& h = *impl_;
    h.requireIdle("runBlocks");
    // Buffers are sized for the block size, so a shorter block is fine but a longer one would run
    // past them.
    if (blockLength < 0 || blockLength > h.settings.blockSize)
        throw std::invalid_argument("block length outside 0..blockSize");

    if (h.settings.mode == SchedulingMode::Deterministic) {
        RealTimeScope scope(&h);
        for (uint64_t i = 0; i < count; ++i)
            h.runOneBlock(blockLength);
    } else {
        using Clock = std::chrono::steady_clock;
        // 64 samples at 48000 Hz give a period of about 1.33 ms.
        const auto period = std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(blockLength / h.settings.sampleRate));
        // Set before the thread starts and cleared after the join, so the whole live run counts as
        // busy. The caller waits for the run to end in either mode.
        h.liveRunning = true;
        std::thread realTime([&] {
            RealTimeScope scope(&h);
            auto due = Clock::now();
            for (uint64_t i = 0; i < count; ++i) {
                h.runOneBlock(blockLength);
                // Counted from the last due time, not from now, so one late block does not delay
                // the rest; the next ones follow without sleeping until the schedule is caught up.
                due += period;
                std::this_thread::sleep_until(due);
            }
        });
        realTime.join();
        h.liveRunning = false;
    }
    // Delivered commands are removed only now, so no block has to move the list. The index must go
    // back to 0 with them.
    h.scheduled.erase(h.scheduled.begin(),
                      h.scheduled.begin() + static_cast<std::ptrdiff_t>(h.nextScheduled));
    h.nextScheduled = 0;
    std::fflush(stdout);
}

uint64_t StandInHost::blocksRun() const {
    return impl_->blocksRun;
}

void StandInHost::setBlockHooks(std::function<void(uint64_t)> before,
                                std::function<void(uint64_t)> after) {
    impl_->requireIdle("setBlockHooks");
    impl_->beforeBlock = std::move(before);
    impl_->afterBlock = std::move(after);
}

// Calls the handler at once on the calling thread, taking the real-time role for the call,
// whatever the mode.
bool StandInHost::sendUnitCommand(Unit* unit, const std::string& command, const Message& message) {
    Impl& h = *impl_;
    h.requireIdle("sendUnitCommand");
    UnitInstance* instance = h.find(unit);
    const UnitCommandEntry* cmd = instance ? h.findCommand(*instance, command) : nullptr;
    if (!cmd) {
        h.lastError = "unit has no command '" + command + "'";
        return false;
    }
    {
        RealTimeScope scope(&h);
        sc_msg_iter it = message.iterator();
        ObservedCall observed(&h, PluginCall::UnitCommand);
        cmd->handler(unit, &it);
    }
    std::fflush(stdout);
    return true;
}

bool StandInHost::scheduleUnitCommand(uint64_t block, Unit* unit, const std::string& command,
                                      Message message) {
    Impl& h = *impl_;
    h.requireIdle("scheduleUnitCommand");
    UnitInstance* instance = h.find(unit);
    if (!instance || !h.findCommand(*instance, command)) {
        h.lastError = "unit has no command '" + command + "'";
        return false;
    }
    // Goes after entries for the same block, so these keep their scheduling order: adding 5 to 2,
    // 5, 9 gives 2, 5, 5, 9. The search begins past the delivered entries.
    auto at = std::upper_bound(h.scheduled.begin() + static_cast<std::ptrdiff_t>(h.nextScheduled),
                               h.scheduled.end(), block,
                               [](uint64_t b, const ScheduledCommand& c) { return b < c.block; });
    h.scheduled.insert(at, ScheduledCommand{block, unit, command, std::move(message)});
    return true;
}

void StandInHost::holdNonRealTime() {
    impl_->hold();
}

void StandInHost::releaseNonRealTime() {
    impl_->release();
}

size_t StandInHost::releaseStage2(size_t n) {
    return impl_->releaseStage2(n);
}

void StandInHost::holdCompletions() {
    impl_->requireIdle("holdCompletions");
    impl_->completionsHeld = true;
}

void StandInHost::releaseCompletions() {
    impl_->requireIdle("releaseCompletions");
    impl_->completionsHeld = false;
}

size_t StandInHost::runCompletions() {
    impl_->requireIdle("runCompletions");
    size_t done;
    {
        RealTimeScope scope(impl_.get());
        // Replies are taken in before waiting completions run. The result counts only what
        // completeAwaiting reports.
        impl_->drainReplies();
        done = impl_->completeAwaiting();
    }
    std::fflush(stdout);
    return done;
}

size_t StandInHost::commandsInFlight() const {
    return impl_->commandsStarted - impl_->commandsFinished;
}

size_t StandInHost::commandsAwaitingStage2() const {
    return impl_->awaitingStage2();
}

void StandInHost::finishCommands() {
    impl_->requireIdle("finishCommands");
    {
        RealTimeScope scope(impl_.get());
        impl_->settleCommands(true);
    }
    std::fflush(stdout);
}

void StandInHost::setCompletionMessageHandler(std::function<void(const char*, int)> handler) {
    impl_->requireIdle("setCompletionMessageHandler");
    impl_->completionHandler = std::move(handler);
}

void StandInHost::setPluginCallObserver(PluginCallObserver observer) {
    impl_->requireIdle("setPluginCallObserver");
    impl_->observer = observer;
}

std::vector<AllocEvent> StandInHost::allocEvents() const {
    return impl_->allocLog.entries();
}

std::vector<AsyncCommandRecord> StandInHost::asyncCommands() const {
    std::vector<AsyncCommandRecord> out;
    for (auto& e : impl_->commandLog.entries()) {
        AsyncCommandRecord r;
        r.id = e.id;
        r.world = e.world;
        r.replyAddr = e.replyAddr;
        r.commandNameIsNull = e.commandNameIsNull;
        r.commandName = e.commandName.str();
        r.cmdData = e.cmdData;
        r.stage2 = e.stage2;
        r.stage3 = e.stage3;
        r.stage4 = e.stage4;
        r.cleanup = e.cleanup;
        r.completionMsgSize = e.completionMsgSize;
        r.completionMsgData = e.completionMsgData;
        // Built from the bytes kept in the log entry, without following completionMsgData.
        r.completionMsg.assign(e.completionCopy, e.completionCopy + e.completionCopied);
        r.startedOn = e.startedOn;
        out.push_back(std::move(r));
    }
    return out;
}

std::vector<StageEvent> StandInHost::stageEvents() const {
    std::vector<StageEvent> out = impl_->stageLog.entries();
    // Entries are put in order of their sequence numbers, which need not be the order they were
    // logged in.
    std::stable_sort(out.begin(), out.end(), [](const StageEvent& a, const StageEvent& b) {
        return a.sequence < b.sequence;
    });
    return out;
}

size_t StandInHost::droppedLogEvents() const {
    // Anything above 0 means that at least one log is incomplete. clearLogs sets the counts back
    // to 0.
    return impl_->defineLog.dropped() + impl_->allocLog.dropped() + impl_->commandLog.dropped() +
           impl_->stageLog.dropped();
}

void StandInHost::clearLogs() {
    // Only the logs are emptied; the violation and invalid-free counts carry on.
    impl_->requireIdle("clearLogs");
    impl_->defineLog.clear();
    impl_->allocLog.clear();
    impl_->commandLog.clear();
    impl_->stageLog.clear();
}

size_t StandInHost::poolBytesInUse() const {
    return impl_->pool.bytesInUse();
}

size_t StandInHost::liveBlockCount() const {
    return impl_->pool.liveBlocks();
}

size_t StandInHost::realTimeThreadViolations() const {
    return impl_->threadViolations.load();
}

size_t StandInHost::invalidFrees() const {
    return impl_->invalidFrees;
}

bool StandInHost::isRealTimeThread() const {
    // Answers for the calling thread, so it is true only inside a RealTimeScope of this host.
    return impl_->onRealTimeSide();
}

std::thread::id StandInHost::nonRealTimeThreadId() const {
    return impl_->nonRealTimeThread.get_id();
}

} // namespace vorbel::host
