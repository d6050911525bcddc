/* The interface between the synthesis host and a unit-generator plug-in.
 *
 * C-compatible: a plug-in is a shared object exporting `load`, which the
 * host calls once with a pointer to a HostInterfaceTable. Every later call
 * from the plug-in into the host goes through that table. */
#ifndef VORBEL_HOST_INTERFACE_H
#define VORBEL_HOST_INTERFACE_H

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The host's server record; plug-ins only pass it back. */
typedef struct World World;

/* First field is the sample rate; the rest is the host's. */
typedef struct UnitRate {
    double sampleRate;
    int32_t blockSize;
} UnitRate;

struct Unit;
typedef void (*UnitCalcFunc)(struct Unit* unit, int32_t blockLength);
typedef void (*UnitCtorFunc)(struct Unit* unit);
typedef void (*UnitDtorFunc)(struct Unit* unit);

/* Header at the start of every unit record. The host fills it in before
 * the constructor runs; the constructor installs calcFunc. */
typedef struct Unit {
    World* world;
    const UnitRate* rate;
    uint32_t numInputs;
    uint32_t numOutputs;
    float** inBuf;  /* numInputs buffers of at least one block */
    float** outBuf; /* numOutputs buffers of at least one block */
    UnitCalcFunc calcFunc;
} Unit;

/* Unit flag: the unit's input buffers never share storage with its outputs. */
enum { kUnitFlagInputsApartFromOutputs = 1 };

/* Iterator over a command's arguments, laid out like an OSC message:
 * each argument's data is padded to a multiple of 4 bytes, strings are
 * zero-terminated. `tags` holds one type tag per argument (no leading ','),
 * or is NULL for an old-style message that carries no type tags. */
typedef struct sc_msg_iter {
    const char* tags;
    const char* data;
    const char* end;
} sc_msg_iter;

static inline size_t sc_msg_iter_padded(size_t n) { return (n + 3u) & ~(size_t)3u; }

/* The next argument as a string, or NULL.
 * - No argument left: NULL, the iterator stays put.
 * - No type tags: the next argument is read as a string whatever it holds.
 * - Type tags: the argument only for tag 's'; for another tag NULL, and the
 *   iterator moves to the next tag but not past the argument's data. */
static inline const char* sc_msg_iter_gets(sc_msg_iter* it)
{
    if (it->data >= it->end) return NULL;
    if (it->tags) {
        char tag = *it->tags;
        if (tag == '\0') return NULL;
        ++it->tags;
        if (tag != 's') return NULL;
    }
    const char* s = it->data;
    const void* nul = memchr(s, '\0', (size_t)(it->end - s));
    if (!nul) return NULL; /* unterminated: not a string */
    size_t advance = sc_msg_iter_padded((size_t)((const char*)nul - s) + 1u);
    it->data = (size_t)(it->end - s) < advance ? it->end : s + advance;
    return s;
}

typedef void (*UnitCmdFunc)(Unit* unit, sc_msg_iter* args);
/* Stages return 1 to let the command go on, 0 to stop it. */
typedef int (*AsyncStageFunc)(World* world, void* cmdData);
typedef void (*AsyncCleanupFunc)(World* world, void* cmdData);

/* Entries the host offers to a plug-in. */
typedef struct HostInterfaceTable {
    /* Registers a unit: each instance's record is `recordSize` bytes. */
    int (*defineUnit)(const char* unitName, size_t recordSize, UnitCtorFunc ctor,
                      UnitDtorFunc dtor, uint32_t flags);
    int (*defineUnitCmd)(const char* unitName, const char* cmdName, UnitCmdFunc handler);
    /* Real-time allocator: call only on the real-time thread. NULL when exhausted. */
    void* (*rtAlloc)(World* world, size_t size);
    void (*rtFree)(World* world, void* ptr);
    /* Stage 2 runs on the non-real-time thread, stage 3, stage 4 and the
     * clean-up on the real-time thread. A NULL stage is skipped. */
    int (*doAsyncCommand)(World* world, void* replyAddr, const char* cmdName, void* cmdData,
                          AsyncStageFunc stage2, AsyncStageFunc stage3, AsyncStageFunc stage4,
                          AsyncCleanupFunc cleanup, int completionMsgSize,
                          void* completionMsgData);
} HostInterfaceTable;

/* What a plug-in exports. */
typedef void (*PluginLoadFunc)(HostInterfaceTable* table);

#ifdef __cplusplus
}
#endif

#endif
