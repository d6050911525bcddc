#include "LLVMCompiler.h"
#include "PluginState.h"
#include "Vorbel.h"

#include <SC_PlugIn.h>

#include <cstdio>
#include <cstring>

namespace {
// True when cmd was still linked to its unit, and unlinks it.
bool forget(Vorbel* unit, CmdData* cmd)
{
    for (CmdData** link = &unit->inFlight; *link; link = &(*link)->next)
        if (*link == cmd) {
            *link = cmd->next;
            return true;
        }
    return false;
}

// The text, or null for none; never reads past the message.
const char* textArgument(sc_msg_iter* args, size_t* length)
{
    const char* text = args->gets();
    if (!text || text < args->data || text >= args->endpos) return nullptr;
    const size_t room = static_cast<size_t>(args->endpos - text);
    *length = strnlen(text, room);
    return *length < room ? text : nullptr;
}
} // namespace

extern "C" void VorbelUnitCmdFunc(Unit* base, sc_msg_iter* args)
{
    auto* unit = reinterpret_cast<Vorbel*>(base);
    size_t length = 0;
    const char* text = textArgument(args, &length);
    if (!text) { // keep playing what was there
        say("Vorbel: \"newir\" needs one string argument, the IR text; nothing changed");
        return;
    }
    if (unit->silentForGood) {
        say("Vorbel: this unit has no buffers and stays silent; \"newir\" ignored");
        return;
    }
    World* world = base->mWorld;
    // Allocate before silencing, so a full pool leaves the unit as it was.
    auto* cmd = static_cast<CmdData*>(RTAlloc(world, sizeof(CmdData)));
    if (!cmd) {
        say("Vorbel: no real-time memory for \"newir\"; nothing changed");
        return;
    }
    auto* copy = static_cast<char*>(RTAlloc(world, length + 1));
    if (!copy) {
        RTFree(world, cmd);
        say("Vorbel: no real-time memory for the IR text; nothing changed");
        return;
    }
    std::memcpy(copy, text, length + 1);

    cmd->kind = kCompileIrText;
    cmd->unit = unit;
    cmd->irText = copy;
    cmd->result = nullptr;
    cmd->next = unit->inFlight;
    // Linked and silenced before the call: offline, the server runs every
    // stage inside it.
    const int32_t readyBefore = unit->ready;
    unit->inFlight = cmd;
    unit->ready = 0;
    const int refused = DoAsynchronousCommand(world, nullptr, "", cmd, &cmdStage2, &cmdStage3,
                                              nullptr, &cmdCleanup, 0, nullptr);
    // A refused command ran no stage and no clean-up: still linked, it is ours.
    if (refused && forget(unit, cmd)) {
        RTFree(world, copy);
        RTFree(world, cmd);
        unit->ready = readyBefore;
        say("Vorbel: the server refused to start the compile; nothing changed");
    }
}

extern "C" bool cmdStage2(World*, void* data)
{
    auto* cmd = static_cast<CmdData*>(data);
    if (cmd->kind != kCompileIrText) return false;
    if (!compiler_) {
        say("Vorbel: the compiler could not be set up; no text can be compiled");
        cmd->result = nullptr;
        return true;
    }
    cmd->result = compiler_->compute(cmd->irText);
    return true;
}

extern "C" bool cmdStage3(World*, void* data)
{
    auto* cmd = static_cast<CmdData*>(data);
    if (cmd->kind != kCompileIrText) return true;
    Vorbel* unit = cmd->unit;
    // Gone, or a later "newir" to the same unit decides.
    if (!unit || unit->inFlight != cmd) return true;
    unit->dspFunction = cmd->result;
    if (cmd->result) {
        unit->ready = 1;
    } else {
        say("failure in llvm, dsp offline!!!!!!");
    }
    return true;
}

extern "C" void cmdCleanup(World* world, void* data)
{
    auto* cmd = static_cast<CmdData*>(data);
    if (cmd->unit) forget(cmd->unit, cmd);
    if (cmd->irText) RTFree(world, cmd->irText);
    RTFree(world, cmd);
}
