// The unit "Vorbel": its record, the record of one compile in flight, and
// the entry points the host calls.
#pragma once

#include "DspFunction.h"
#include "HostInterface.h"

#include <cstdint>

#define VORBEL_EXPORT __attribute__((visibility("default")))

struct CmdData;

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
    CmdData* inFlight;    // newest first; a stage 3 of any other is superseded
    int32_t silentForGood; // set up without buffers: never calls a DSP function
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
VORBEL_EXPORT void Vorbel_Ctor(Vorbel* unit);
VORBEL_EXPORT void Vorbel_Dtor(Vorbel* unit);
VORBEL_EXPORT void Vorbel_next(Vorbel* unit, int32_t blockLength);
VORBEL_EXPORT void VorbelUnitCmdFunc(Unit* unit, sc_msg_iter* args);
// Non-real-time thread.
VORBEL_EXPORT int cmdStage2(World* world, CmdData* cmd);
// Real-time thread.
VORBEL_EXPORT int cmdStage3(World* world, CmdData* cmd);
VORBEL_EXPORT void cmdCleanup(World* world, void* cmd);
// The thread that loads the plug-in, once.
VORBEL_EXPORT void load(HostInterfaceTable* table);
}
