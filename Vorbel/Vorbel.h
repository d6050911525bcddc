// The unit "Vorbel": its record, the record of one compile in flight, and
// the entry points the server calls.
#pragma once

#include "DspFunction.h"

#include <SC_Export.h>
#include <SC_Unit.h>
#include <sc_msg_iter.h>

#include <cstdint>

struct CmdData;
struct World;

struct Vorbel {
    Unit unit;
    int64_t sampleCount;
    uint32_t* memory;
    uint32_t* state;
    int32_t memorySize;
    int32_t stateSize;
    int32_t ready; // exactly 1: call dspFunction
    DspFunction dspFunction;
    // Touched only on the real-time thread.
    CmdData* inFlight;     // newest first; a stage 3 of any other is superseded
    int32_t silentForGood; // set up without buffers: never calls a DSP function
    float* inputBlock;     // a non-audio first input, spread over a block
};

// One "newir" in flight. Stage 2 leaves its result here rather than in the
// unit, so no thread writes the unit while another reads it.
struct CmdData {
    int32_t kind; // 2: compile IR text
    Vorbel* unit; // null once the unit is gone
    char* irText;
    DspFunction result;
    CmdData* next; // the next older command of the same unit
};

enum { kCompileIrText = 2 };

extern "C" {
// Real-time thread.
SC_API_EXPORT void Vorbel_Ctor(Unit* unit);
SC_API_EXPORT void Vorbel_Dtor(Unit* unit);
SC_API_EXPORT void Vorbel_next(Unit* unit, int blockLength);
SC_API_EXPORT void VorbelUnitCmdFunc(Unit* unit, sc_msg_iter* args);
// Non-real-time thread.
SC_API_EXPORT bool cmdStage2(World* world, void* cmd);
// Real-time thread.
SC_API_EXPORT bool cmdStage3(World* world, void* cmd);
SC_API_EXPORT void cmdCleanup(World* world, void* cmd);
}
