/*
 * Carries a unit through its life on the real-time thread: the constructor allocates two buffers,
 * the calc function hands each block to the compiled DSP function, and the destructor releases
 * both. `ready` starts at 0, so a unit puts out zeros until a "newir" succeeds. A unit whose
 * buffers could not be set up is marked silentForGood, which makes the command refuse it.
 */
#include "PluginState.h"
#include "Vorbel.h"

#include <cstdio>

namespace {
constexpr int32_t kStateSlots = 100;
// memorySize * 4 must fit a signed 32-bit size.
constexpr double kRateLimit = 536870912.0;

void zero(uint32_t* slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) slots[i] = 0;
}
} // namespace

extern "C" void Vorbel_Ctor(Vorbel* unit)
{
    World* world = unit->unit.world;
    unit->sampleCount = 0;
    unit->memory = nullptr;
    unit->state = nullptr;
    unit->memorySize = 0;
    unit->stateSize = kStateSlots;
    unit->ready = 0;
    unit->dspFunction = nullptr;
    unit->inFlight = nullptr;
    unit->silentForGood = 0;

    const double rate = unit->unit.rate->sampleRate;
    if (!(rate >= 1.0 && rate < kRateLimit)) { // also catches NaN
        std::printf("Vorbel: sample rate %g is outside 1 to 2^29 Hz; this unit stays silent\n",
                    rate);
        std::fflush(stdout);
        unit->silentForGood = 1;
    } else {
        // One slot per sample of one second, with any fraction dropped: 44100 Hz gives 44100
        // slots, or 176400 bytes. The highest rate let through gives 536870911 slots, or
        // 2147483644 bytes, just under 2^31.
        unit->memorySize = static_cast<int32_t>(rate);
        unit->memory = static_cast<uint32_t*>(
            ft->rtAlloc(world, static_cast<size_t>(unit->memorySize) * sizeof(uint32_t)));
        if (unit->memory)
            unit->state = static_cast<uint32_t*>(
                ft->rtAlloc(world, static_cast<size_t>(kStateSlots) * sizeof(uint32_t)));
        if (!unit->memory || !unit->state) {
            std::puts("Vorbel: no real-time memory for the unit's buffers; this unit stays silent");
            std::fflush(stdout);
            unit->silentForGood = 1;
        } else {
            // Cleared only here: a function installed by a later "newir" finds what the previous
            // one left in both buffers.
            zero(unit->memory, unit->memorySize);
            zero(unit->state, unit->stateSize);
        }
    }
    // Reached by silent units too, so they still zero their output and can answer "newir" with a
    // reason.
    ft->defineUnitCmd("Vorbel", "newir", &VorbelUnitCmdFunc);
    unit->unit.calcFunc = reinterpret_cast<UnitCalcFunc>(&Vorbel_next);
}

extern "C" void Vorbel_Dtor(Vorbel* unit)
{
    unit->ready = 0;
    // Compiles still in flight finish without a unit to report to.
    for (CmdData* cmd = unit->inFlight; cmd; cmd = cmd->next) cmd->unit = nullptr;
    unit->inFlight = nullptr;
    // Each buffer is tested alone, since the constructor may have obtained `memory` and then
    // failed on `state`.
    if (unit->memory) ft->rtFree(unit->unit.world, unit->memory);
    if (unit->state) ft->rtFree(unit->unit.world, unit->state);
}

extern "C" void Vorbel_next(Vorbel* unit, int32_t blockLength)
{
    float* input = unit->unit.numInputs > 0 ? unit->unit.inBuf[0] : nullptr;
    float* output = unit->unit.numOutputs > 0 ? unit->unit.outBuf[0] : nullptr;

    if (unit->ready == 1 && input && output) {
        // The index of the block's first sample: blocks of 64 see 0, 64, 128. It stands still
        // while the unit is silent and is not reset by a new function.
        const int64_t count = unit->sampleCount;
        // Advanced before the call, which cannot see the record: nothing is
        // then left to do after it, so the call costs no saved registers.
        unit->sampleCount = count + static_cast<int64_t>(blockLength);
        unit->dspFunction(blockLength, input, output, count, unit->memory, unit->memorySize,
                          unit->state, unit->stateSize);
        return;
    }
    if (!output) return;
    for (int32_t i = 0; i < blockLength; ++i) output[i] = 0.0f;
}
