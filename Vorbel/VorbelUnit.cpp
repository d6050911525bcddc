#include "FloatingPointControl.h"
#include "PluginState.h"
#include "Vorbel.h"

#include <SC_PlugIn.h>

#include <cstdio>

namespace {
constexpr int32_t kStateSlots = 100;
// memorySize * 4 must fit a signed 32-bit size.
constexpr double kRateLimit = 536870912.0;

// The server's define-unit-command entry allocates on the ordinary heap and
// never frees, so "newir" is defined once, by the first unit built. Only the
// real-time thread touches this.
bool commandDefined = false;

void zero(uint32_t* slots, int32_t count)
{
    for (int32_t i = 0; i < count; ++i) slots[i] = 0;
}

bool firstInputIsAudioRate(const Unit& unit)
{
    return unit.mInput[0]->mCalcRate == calc_FullRate;
}

// Buffers and, for a non-audio first input, the block it is spread over.
// False (and one line) when any of them cannot be had.
bool takeBuffers(Vorbel* unit)
{
    World* world = unit->unit.mWorld;
    const double rate = unit->unit.mRate->mSampleRate;
    if (!(rate >= 1.0 && rate < kRateLimit)) { // also catches NaN
        std::printf("Vorbel: sample rate %g is outside 1 to 2^29 Hz; this unit stays silent\n",
                    rate);
        std::fflush(stdout);
        return false;
    }
    unit->memorySize = static_cast<int32_t>(rate);
    unit->memory = static_cast<uint32_t*>(
        RTAlloc(world, static_cast<size_t>(unit->memorySize) * sizeof(uint32_t)));
    if (unit->memory)
        unit->state =
            static_cast<uint32_t*>(RTAlloc(world, static_cast<size_t>(kStateSlots) * sizeof(uint32_t)));
    const bool wantsInputBlock =
        unit->unit.mNumInputs > 0 && unit->unit.mNumOutputs > 0 && !firstInputIsAudioRate(unit->unit);
    if (unit->state && wantsInputBlock)
        unit->inputBlock = static_cast<float*>(
            RTAlloc(world, static_cast<size_t>(unit->unit.mBufLength) * sizeof(float)));
    if (!unit->memory || !unit->state || (wantsInputBlock && !unit->inputBlock)) {
        say("Vorbel: no real-time memory for the unit's buffers; this unit stays silent");
        return false;
    }
    zero(unit->memory, unit->memorySize);
    zero(unit->state, unit->stateSize);
    return true;
}
} // namespace

extern "C" void Vorbel_Ctor(Unit* base)
{
    auto* unit = reinterpret_cast<Vorbel*>(base);
    unit->sampleCount = 0;
    unit->memory = nullptr;
    unit->state = nullptr;
    unit->memorySize = 0;
    unit->stateSize = kStateSlots;
    unit->ready = 0;
    unit->dspFunction = nullptr;
    unit->inFlight = nullptr;
    unit->inputBlock = nullptr;
    unit->silentForGood = takeBuffers(unit) ? 0 : 1;

    if (!commandDefined) {
        DefineUnitCmd("Vorbel", "newir", &VorbelUnitCmdFunc);
        commandDefined = true;
    }
    base->mCalcFunc = &Vorbel_next;
}

extern "C" void Vorbel_Dtor(Unit* base)
{
    auto* unit = reinterpret_cast<Vorbel*>(base);
    World* world = base->mWorld;
    unit->ready = 0;
    // Compiles still in flight finish without a unit to report to.
    for (CmdData* cmd = unit->inFlight; cmd; cmd = cmd->next) cmd->unit = nullptr;
    unit->inFlight = nullptr;
    if (unit->memory) RTFree(world, unit->memory);
    if (unit->state) RTFree(world, unit->state);
    if (unit->inputBlock) RTFree(world, unit->inputBlock);
}

extern "C" void Vorbel_next(Unit* base, int blockLength)
{
    auto* unit = reinterpret_cast<Vorbel*>(base);
    float* output = base->mNumOutputs > 0 ? base->mOutBuf[0] : nullptr;
    float* input = base->mNumInputs > 0 ? base->mInBuf[0] : nullptr;

    if (unit->ready == 1 && input && output) {
        if (unit->inputBlock) { // a constant or control-rate input is one value
            const float value = input[0];
            for (int i = 0; i < blockLength; ++i) unit->inputBlock[i] = value;
            input = unit->inputBlock;
        }
        const int64_t count = unit->sampleCount;
        unit->sampleCount = count + static_cast<int64_t>(blockLength);
        const FloatingPointControl audioThreads = currentFloatingPointControl();
        unit->dspFunction(blockLength, input, output, count, unit->memory, unit->memorySize,
                          unit->state, unit->stateSize);
        restoreFloatingPointControl(audioThreads);
        return;
    }
    if (!output) return;
    for (int i = 0; i < blockLength; ++i) output[i] = 0.0f;
}
