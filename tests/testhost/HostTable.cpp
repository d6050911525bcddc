// The interface table handed to plug-ins, and the thread bookkeeping that
// lets its entries find the host they belong to.
#include "StandInHostImpl.h"

#include <cstdarg>
#include <cstdio>

namespace vorbel::host {

namespace {
// Kept per thread, because the define entries are given no world to find their host by. A new
// thread starts with no host and the role Other until setCurrentHost or a RealTimeScope changes
// that.
thread_local StandInHost::Impl* tlHost = nullptr;
thread_local ThreadRole tlRole = ThreadRole::Other;

void reportStray(const char* entry) {
    std::fprintf(stderr, "stand-in host: %s called with no host (or no world) behind it\n", entry);
}

// The host behind a world, or null for a world that is not one of ours.
StandInHost::Impl* hostOf(World* world) {
    // Takes the world's address as that of a HostWorld and believes it only if the magic matches.
    // The host's destructor clears the magic.
    auto* hostWorld = reinterpret_cast<HostWorld*>(world);
    return hostWorld && hostWorld->magic == HostWorld::kMagic ? hostWorld->host : nullptr;
}

// The server's entries report success as true.
bool tableDefineUnit(const char* name, size_t recordSize, UnitCtorFunc ctor, UnitDtorFunc dtor,
                     uint32 flags) {
    if (!tlHost) {
        reportStray("defineUnit");
        return false;
    }
    // The host's own methods return 0 for success and a nonzero code for a refusal, so the result
    // is turned into the server's true or false here.
    return tlHost->defineUnit(name, recordSize, ctor, dtor, flags) == 0;
}

bool tableDefineUnitCmd(const char* unitName, const char* cmdName, UnitCmdFunc handler) {
    if (!tlHost) {
        reportStray("defineUnitCmd");
        return false;
    }
    return tlHost->defineUnitCmd(unitName, cmdName, handler) == 0;
}

// Finds the host through the world, not the thread. The host's rtAlloc then checks that the
// calling thread is on its real-time side.
void* tableRtAlloc(World* world, size_t size) {
    StandInHost::Impl* host = hostOf(world);
    if (!host) {
        reportStray("rtAlloc");
        return nullptr;
    }
    return host->rtAlloc(size);
}

void tableRtFree(World* world, void* ptr) {
    StandInHost::Impl* host = hostOf(world);
    if (!host) {
        reportStray("rtFree");
        return;
    }
    host->rtFree(ptr);
}

int tablePrint(const char* format, ...) {
    va_list args;
    va_start(args, format);
    int n = std::vprintf(format, args);
    va_end(args);
    return n;
}

int tableDoAsyncCommand(World* world, void* replyAddr, const char* cmdName, void* cmdData,
                        AsyncStageFn stage2, AsyncStageFn stage3, AsyncStageFn stage4,
                        AsyncFreeFn cleanup, int completionMsgSize, void* completionMsgData) {
    StandInHost::Impl* host = hostOf(world);
    if (!host) {
        reportStray("doAsyncCommand");
        return kRefusedCommand;
    }
    return host->doAsyncCommand(replyAddr, cmdName, cmdData, stage2, stage3, stage4, cleanup,
                                       completionMsgSize, completionMsgData);
}

// The entries plug-ins use; the rest stay null.
InterfaceTable makeTable() {
    InterfaceTable table{};
    table.fPrint = tablePrint;
    table.fDefineUnit = tableDefineUnit;
    table.fDefineUnitCmd = tableDefineUnitCmd;
    table.fRTAlloc = tableRtAlloc;
    table.fRTFree = tableRtFree;
    table.fDoAsynchronousCommand = tableDoAsyncCommand;
    return table;
}

// One table for the whole process: a plug-in may keep the pointer for as
// long as it stays loaded, which outlives any one host.
InterfaceTable gTable = makeTable();
} // namespace

const InterfaceTable& StandInHost::interfaceTable() {
    return gTable;
}

StandInHost::Impl* currentHost() {
    return tlHost;
}

// Overwrites both values without keeping the old ones. A caller that needs them back must save
// them first, as loadPlugin does, or use RealTimeScope.
void setCurrentHost(StandInHost::Impl* host, ThreadRole role) {
    tlHost = host;
    tlRole = role;
}

ThreadRole StandInHost::currentThreadRole() {
    return tlRole;
}

// Remembers what the thread was before, so scopes can nest, even for different hosts, and each one
// puts back what it found.
RealTimeScope::RealTimeScope(StandInHost::Impl* host)
    : previousHost_(tlHost), previousRole_(tlRole) {
    tlHost = host;
    tlRole = ThreadRole::RealTime;
}

RealTimeScope::~RealTimeScope() {
    tlHost = previousHost_;
    tlRole = previousRole_;
}

// Both parts matter: a thread on the real-time side of another host is not on this one's.
bool StandInHost::Impl::onRealTimeSide() const {
    return tlHost == this && tlRole == ThreadRole::RealTime;
}

// Returns 0 when stored, 1 for bad arguments and 2 when the list is full. The call is logged in
// all three cases. A name already defined is overwritten in place, so the positions that units
// keep into the list do not shift.
int StandInHost::Impl::defineUnit(const char* name, size_t recordSize, UnitCtorFunc ctor,
                                  UnitDtorFunc dtor, uint32_t flags) {
    DefineEntry entry{};
    entry.kind = DefineCall::kUnit;
    bool nameFits = entry.unitName.assign(name);
    entry.recordSize = recordSize;
    entry.ctor = ctor;
    entry.dtor = dtor;
    entry.flags = flags;
    entry.thread = tlRole;

    UnitEntry* existing = nullptr;
    for (auto& def : unitDefinitions)
        if (def.name == entry.unitName.view()) existing = &def;
    // makeUnit allocates recordSize bytes and writes the Unit fields into them, so a smaller
    // record would be overrun. A null destructor is accepted. The capacity check that follows
    // keeps push_back from reallocating.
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

int StandInHost::Impl::defineUnitCmd(const char* unitName, const char* cmdName,
                                     UnitCmdFunc handler) {
    DefineEntry entry{};
    entry.kind = DefineCall::kUnitCommand;
    bool namesFit = entry.unitName.assign(unitName);
    // assign stands first in the condition so the command name is stored for the log even when the
    // unit name did not fit.
    namesFit = entry.commandName.assign(cmdName) && namesFit;
    entry.handler = handler;
    entry.thread = tlRole;

    bool unitKnown = false;
    for (auto& def : unitDefinitions)
        if (def.name == entry.unitName.view()) unitKnown = true;
    UnitCommandEntry* existing = nullptr;
    for (auto& cmd : unitCommands)
        if (cmd.unitName == entry.unitName.view() && cmd.commandName == entry.commandName.view())
            existing = &cmd;

    // The unit must be defined before its commands, or the command is refused with 1. Defining the
    // same unit and command pair again replaces the handler.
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

void* StandInHost::Impl::rtAlloc(size_t size) {
    // Checked before the pool is touched, since the pool has no lock of its own. A refused call is
    // counted as a violation but leaves no entry in allocLog.
    if (!onRealTimeSide()) {
        threadViolations.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "stand-in host: rtAlloc(%zu) off the real-time thread refused\n",
                     size);
        return nullptr;
    }
    void* ptr = pool.allocate(size, kRealTimeBlockFill);
    // A request the pool could not meet is logged too, with a null pointer.
    allocLog.append(AllocEvent{AllocEvent::Alloc, size, ptr, world(), nextSequence()});
    return ptr;
}

void StandInHost::Impl::rtFree(void* ptr) {
    if (!onRealTimeSide()) {
        threadViolations.fetch_add(1, std::memory_order_relaxed);
        std::fprintf(stderr, "stand-in host: rtFree(%p) off the real-time thread ignored\n", ptr);
        return;
    }
    size_t size = 0;
    // Freeing null is logged with size 0 and is not an error. A pointer the pool refuses is
    // counted, and also logged with size 0, because release leaves size alone when it fails.
    if (ptr && !pool.release(ptr, &size)) ++invalidFrees;
    allocLog.append(AllocEvent{AllocEvent::Free, size, ptr, world(), nextSequence()});
}

} // namespace vorbel::host
