/*
 * Takes one "newir" from the host's message to a new DSP function on the unit. The command
 * function copies the text, puts a record at the head of the unit's inFlight list and silences the
 * unit. Stage 2 compiles into that record, stage 3 installs the result if the record is still the
 * newest, and cleanup unlinks and frees it. Stage 2 runs off the real-time thread and so never
 * touches the unit.
 */
#include "LLVMCompiler.h"
#include "PluginState.h"
#include "Vorbel.h"

#include <cstdio>
#include <cstring>

namespace {
void say(const char* line)
{
    std::puts(line);
    std::fflush(stdout);
}

// Walks the links rather than the records, so taking out the head needs no case of its own. A
// record that is not in the list changes nothing.
void forget(CmdData* cmd)
{
    Vorbel* unit = cmd->unit;
    for (CmdData** link = &unit->inFlight; *link; link = &(*link)->next)
        if (*link == cmd) {
            *link = cmd->next;
            return;
        }
}
} // namespace

extern "C" void VorbelUnitCmdFunc(Unit* base, sc_msg_iter* args)
{
    Vorbel* unit = reinterpret_cast<Vorbel*>(base);
    const char* text = sc_msg_iter_gets(args);
    if (!text) { // keep playing what was there
        say("Vorbel: \"newir\" needs one string argument, the IR text; nothing changed");
        return;
    }
    if (unit->silentForGood) {
        say("Vorbel: this unit has no buffers and stays silent; \"newir\" ignored");
        return;
    }
    World* world = unit->unit.world;
    // Allocate before silencing, so a full pool leaves the unit as it was.
    auto* cmd = static_cast<CmdData*>(ft->rtAlloc(world, sizeof(CmdData)));
    if (!cmd) {
        say("Vorbel: no real-time memory for \"newir\"; nothing changed");
        return;
    }
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(ft->rtAlloc(world, length + 1));
    if (!copy) {
        ft->rtFree(world, cmd);
        say("Vorbel: no real-time memory for the IR text; nothing changed");
        return;
    }
    std::memcpy(copy, text, length + 1);

    cmd->kind = kCompileIrText;
    cmd->unit = unit;
    cmd->irText = copy;
    cmd->result = nullptr;
    cmd->next = unit->inFlight;
    unit->inFlight = cmd;
    // The unit puts out zeros from here until stage 3 installs a function; if the compile fails,
    // it stays silent.
    unit->ready = 0;
    ft->doAsyncCommand(world, nullptr, "", cmd, reinterpret_cast<AsyncStageFunc>(&cmdStage2),
                       reinterpret_cast<AsyncStageFunc>(&cmdStage3), nullptr, &cmdCleanup, 0,
                       nullptr);
}

extern "C" int cmdStage2(World*, CmdData* cmd)
{
    if (cmd->kind != kCompileIrText) return 0;
    if (!compiler_) {
        say("Vorbel: the compiler could not be set up; no text can be compiled");
        cmd->result = nullptr;
        return 1;
    }
    cmd->result = compiler_->compute(cmd->irText);
    return 1;
}

extern "C" int cmdStage3(World*, CmdData* cmd)
{
    if (cmd->kind != kCompileIrText) return 1;
    // If A and then B are sent, inFlight points at B, so A's stage 3 leaves the unit alone and B's
    // decides.
    Vorbel* unit = cmd->unit;
    // Gone, or a later "newir" to the same unit decides.
    if (!unit || unit->inFlight != cmd) return 1;
    unit->dspFunction = cmd->result;
    if (cmd->result) {
        unit->ready = 1;
    } else {
        say("failure in llvm, dsp offline!!!!!!");
    }
    return 1;
}

extern "C" void cmdCleanup(World* world, void* data)
{
    auto* cmd = static_cast<CmdData*>(data);
    // After the unit's destructor this is null, and the list head that forget would walk is gone
    // with the unit.
    if (cmd->unit) forget(cmd);
    if (cmd->irText) ft->rtFree(world, cmd->irText);
    ft->rtFree(world, cmd);
}
