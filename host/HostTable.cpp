// The interface table handed to plug-ins, and the thread bookkeeping that
// lets its entries find the host they belong to.
#include "StandInHostImpl.h"

#include <cstdio>

namespace vorbel::host {

namespace {
// The define entries receive no World, so the host they act on is whatever the calling thread has
// set here. Each thread has its own pair.
thread_local StandInHost::Impl* tlHost = nullptr;
thread_local ThreadRole tlRole = ThreadRole::Other;

void reportStray(const char* entry) {
    std::fprintf(stderr, "stand-in host: %s called with no host (or no world) behind it\n", entry);
}

// Compares a marker inside the record, which catches a wrong pointer only if it points at readable
// memory.
bool isWorld(const World* world) {
    return world && world->magic == World::kMagic;
}

// Works only while a host is current on this thread; otherwise it reports the call and returns -1.
extern "C" int tableDefineUnit(const char* name, size_t recordSize, UnitCtorFunc ctor,
                               UnitDtorFunc dtor, uint32_t flags) {
    if (!tlHost) {
        reportStray("defineUnit");
        return -1;
    }
    return tlHost->defineUnit(name, recordSize, ctor, dtor, flags);
}

extern "C" int tableDefineUnitCmd(const char* unitName, const char* cmdName, UnitCmdFunc handler) {
    if (!tlHost) {
        reportStray("defineUnitCmd");
        return -1;
    }
    return tlHost->defineUnitCmd(unitName, cmdName, handler);
}

// Finds the host through the world, not the thread, so a call from the wrong thread still reaches
// the right host, whose own check refuses it.
extern "C" void* tableRtAlloc(World* world, size_t size) {
    if (!isWorld(world)) {
        reportStray("rtAlloc");
        return nullptr;
    }
    return world->host->rtAlloc(size);
}

extern "C" void tableRtFree(World* world, void* ptr) {
    if (!isWorld(world)) {
        reportStray("rtFree");
        return;
    }
    world->host->rtFree(ptr);
}

extern "C" int tableDoAsyncCommand(World* world, void* replyAddr, const char* cmdName,
                                   void* cmdData, AsyncStageFunc stage2, AsyncStageFunc stage3,
                                   AsyncStageFunc stage4, AsyncCleanupFunc cleanup,
                                   int completionMsgSize, void* completionMsgData) {
    if (!isWorld(world)) {
        reportStray("doAsyncCommand");
        return -1;
    }
    return world->host->doAsyncCommand(replyAddr, cmdName, cmdData, stage2, stage3, stage4, cleanup,
                                       completionMsgSize, completionMsgData);
}

// One table for the whole process: a plug-in may keep the pointer for as
// long as it stays loaded, which outlives any one host.
HostInterfaceTable gTable = {tableDefineUnit, tableDefineUnitCmd, tableRtAlloc, tableRtFree,
                             tableDoAsyncCommand};
} // namespace

const HostInterfaceTable& StandInHost::interfaceTable() {
    return gTable;
}

StandInHost::Impl* currentHost() {
    return tlHost;
}

// Sets host and role together for the calling thread only. The non-real-time loop sets them on
// entry and clears them on exit.
void setCurrentHost(StandInHost::Impl* host, ThreadRole role) {
    tlHost = host;
    tlRole = role;
}

ThreadRole StandInHost::currentThreadRole() {
    return tlRole;
}

// Saves the earlier host and role and restores them on destruction, so scopes can nest or switch
// between hosts. It must be destroyed on the thread that created it.
RealTimeScope::RealTimeScope(StandInHost::Impl* host)
    : previousHost_(tlHost), previousRole_(tlRole) {
    tlHost = host;
    tlRole = ThreadRole::RealTime;
}

RealTimeScope::~RealTimeScope() {
    tlHost = previousHost_;
    tlRole = previousRole_;
}

// Both tests are needed: a thread playing the real-time role for another host is still a stranger
// to this one.
bool StandInHost::Impl::onRealTimeSide() const {
    return tlHost == this && tlRole == ThreadRole::RealTime;
}

// Adds or replaces a unit definition and logs the call whether or not it is accepted. A result of
// 1 means unusable arguments, 2 means the table is full.
int StandInHost::Impl::defineUnit(const char* name, size_t recordSize, UnitCtorFunc ctor,
                                  UnitDtorFunc dtor, uint32_t flags) {
    DefineEntry entry{};
    entry.kind = DefineCall::DefineUnit;
    bool nameFits = entry.unitName.assign(name);
    entry.recordSize = recordSize;
    entry.ctor = ctor;
    entry.dtor = dtor;
    entry.flags = flags;
    entry.thread = tlRole;

    // A known name is overwritten in place, so redefining a unit succeeds even when the table is
    // full.
    UnitEntry* existing = nullptr;
    for (auto& def : unitDefinitions)
        if (def.name == entry.unitName.view()) existing = &def;
    // The record must at least hold the Unit header that starts it. A NULL destructor is accepted,
    // a NULL constructor is not.
    if (!nameFits || entry.unitName.view().empty() || recordSize < sizeof(Unit) || !ctor)
        entry.result = 1;
    else if (!existing && unitDefinitions.size() == unitDefinitions.capacity())
        entry.result = 2;
    else {
        UnitEntry def{entry.unitName, recordSize, ctor, dtor, flags};
        if (existing)
            *existing = def;
        else
            unitDefinitions.push_back(def);
    }
    defineLog.append(entry);
    return entry.result;
}

// Same result codes as defineUnit, but the unit must already be defined, so a plug-in has to
// register its units before their commands.
int StandInHost::Impl::defineUnitCmd(const char* unitName, const char* cmdName,
                                     UnitCmdFunc handler) {
    DefineEntry entry{};
    entry.kind = DefineCall::DefineUnitCommand;
    bool namesFit = entry.unitName.assign(unitName);
    // assign stands first in the condition so that the command name is stored for the log even
    // when the unit name did not fit.
    namesFit = entry.commandName.assign(cmdName) && namesFit;
    entry.handler = handler;
    entry.thread = tlRole;

    bool unitKnown = false;
    for (auto& def : unitDefinitions)
        if (def.name == entry.unitName.view()) unitKnown = true;
    // Unit and command name together form the key, so two units can each have a command of the
    // same name.
    UnitCommandEntry* existing = nullptr;
    for (auto& cmd : unitCommands)
        if (cmd.unitName == entry.unitName.view() && cmd.commandName == entry.commandName.view())
            existing = &cmd;

    if (!namesFit || !handler || !unitKnown)
        entry.result = 1;
    else if (!existing && unitCommands.size() == unitCommands.capacity())
        entry.result = 2;
    else {
        UnitCommandEntry cmd{entry.unitName, entry.commandName, handler};
        if (existing)
            *existing = cmd;
        else
            unitCommands.push_back(cmd);
    }
    defineLog.append(entry);
    return entry.result;
}

// Refuses callers off the real-time side before touching the pool, which has no lock. An exhausted
// pool gives NULL, and that attempt is logged too.
void* StandInHost::Impl::rtAlloc(size_t size) {
    if (!onRealTimeSide()) {
        // Atomic because the offending call can come from any thread.
        threadViolations.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "stand-in host: rtAlloc(%zu) off the real-time thread refused\n",
                     size);
        return nullptr;
    }
    void* ptr = pool.allocate(size, kRealTimeBlockFill);
    allocLog.append(AllocEvent{AllocEvent::Alloc, size, ptr, &worldRecord, nextSequence()});
    return ptr;
}

// Off the real-time side the block is left allocated. On it, NULL is logged but is not an invalid
// free.
void StandInHost::Impl::rtFree(void* ptr) {
    if (!onRealTimeSide()) {
        threadViolations.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "stand-in host: rtFree(%p) off the real-time thread ignored\n", ptr);
        return;
    }
    size_t size = 0;
    // A pointer the pool refuses raises the invalid count and is logged with size 0, since release
    // leaves the size untouched on failure.
    if (ptr && !pool.release(ptr, &size)) ++invalidFrees;
    allocLog.append(AllocEvent{AllocEvent::Free, size, ptr, &worldRecord, nextSequence()});
}

} // namespace vorbel::host
