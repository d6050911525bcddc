/*
 * Gives the host tests a plug-in they can steer and inspect. `load` keeps the interface table and
 * defines two units over the same functions; it must run first, because the constructor uses the
 * table to register the "start" commands. Those pass control to `onStart` when a test has set it,
 * while findings are left in the unit's fields and in `destructorSeen`.
 */
#include "ProbePlugin.h"

#include <cstring>

namespace probe {

std::function<void(Unit*, sc_msg_iter*)> onStart;
DestructorSeen destructorSeen;

namespace {
InterfaceTable* gTable = nullptr;

void next(Unit* unit, int blockLength) {
    auto* p = reinterpret_cast<ProbeUnit*>(unit);
    ++p->calcCalls;
    p->lastBlockLength = blockLength;
    // Comes after the counters, so a unit without inputs or outputs still has its blocks counted.
    if (unit->mNumInputs == 0 || unit->mNumOutputs == 0) return;
    for (int32_t i = 0; i < blockLength; ++i)
        unit->mOutBuf[0][i] = unit->mInBuf[0][i] + p->level;
}

void ctor(Unit* unit) {
    auto* p = reinterpret_cast<ProbeUnit*>(unit);
    const auto* bytes = reinterpret_cast<const unsigned char*>(unit) + sizeof(Unit);
    bool filled = true;
    // Must run before any field is set, since the first write would replace the host's fill bytes.
    for (size_t i = 0; i < sizeof(ProbeUnit) - sizeof(Unit); ++i)
        filled = filled && bytes[i] == vorbel::host::kUnitRecordFill;
    p->recordFilledAtCtor = filled;
    p->calcFuncEmptyAtCtor = unit->mCalcFunc == nullptr;
    p->ctorOnRealTime =
        vorbel::host::StandInHost::currentThreadRole() == vorbel::host::ThreadRole::RealTime;
    p->level = 0;
    p->calcCalls = 0;
    // -1 means no block has been computed yet.
    p->lastBlockLength = -1;
    gTable->fDefineUnitCmd("Probe", "start", [](Unit* u, sc_msg_iter* args) {
        if (onStart) onStart(u, args);
    });
    gTable->fDefineUnitCmd("Shared", "start", [](Unit* u, sc_msg_iter* args) {
        if (onStart) onStart(u, args);
    });
    unit->mCalcFunc = next;
}

void dtor(Unit* unit) {
    ++destructorSeen.calls;
    destructorSeen.lastLevel = reinterpret_cast<ProbeUnit*>(unit)->level;
    destructorSeen.onRealTime =
        vorbel::host::StandInHost::currentThreadRole() == vorbel::host::ThreadRole::RealTime;
}
} // namespace

void load(InterfaceTable* table) {
    gTable = table;
    table->fDefineUnit("Probe", sizeof(ProbeUnit), ctor, dtor, kUnitDef_CantAliasInputsToOutputs);
    // Without the flag input and output may share a buffer; `next` reads each sample before
    // writing the same index, so it also works in place.
    table->fDefineUnit("Shared", sizeof(ProbeUnit), ctor, dtor, 0);
}

const InterfaceTable* table() {
    return gTable;
}

} // namespace probe
