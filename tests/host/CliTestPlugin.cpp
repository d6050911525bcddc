// A stand-in for the real plug-in, for the loading tests: unit "Vorbel"
// writes input 0 plus a level, and "newir" sets the level from the text
// (a number) through an asynchronous command whose stage 2 is slow on
// purpose, so an offline render only comes out right if the host waits.
#include <SC_PlugIn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

InterfaceTable* ft = nullptr;

struct LevelUnit {
    Unit header;
    float level;
};

struct LevelCommand {
    LevelUnit* unit;
    char* text;
    float level;
};

void next(Unit* unit, int blockLength) {
    float level = reinterpret_cast<LevelUnit*>(unit)->level;
    for (int32_t i = 0; i < blockLength; ++i)
        unit->mOutBuf[0][i] = unit->mInBuf[0][i] + level;
}

bool stage2(World*, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    char* end = nullptr;
    cmd->level = std::strtof(cmd->text, &end);
    if (end == cmd->text) {
        std::printf("cli test plug-in: not a number\n");
        return false;
    }
    return true;
}

bool stage3(World*, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    cmd->unit->level = cmd->level;
    std::printf("cli test plug-in: level %g\n", static_cast<double>(cmd->level));
    return true;
}

void cleanup(World* world, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    RTFree(world, cmd->text);
    RTFree(world, cmd);
}

void newir(Unit* unit, sc_msg_iter* args) {
    const char* text = args->gets();
    if (!text) return;
    auto* cmd = static_cast<LevelCommand*>(RTAlloc(unit->mWorld, sizeof(LevelCommand)));
    cmd->unit = reinterpret_cast<LevelUnit*>(unit);
    cmd->text = static_cast<char*>(RTAlloc(unit->mWorld, std::strlen(text) + 1));
    std::strcpy(cmd->text, text);
    DoAsynchronousCommand(unit->mWorld, nullptr, "", cmd, stage2, stage3, nullptr, cleanup, 0, nullptr);
}

void ctor(Unit* unit) {
    reinterpret_cast<LevelUnit*>(unit)->level = 0;
    DefineUnitCmd("Vorbel", "newir", newir);
    unit->mCalcFunc = next;
}

} // namespace

PluginLoad(CliTest) {
    ft = inTable;
    DefineUnit("Vorbel", sizeof(LevelUnit), ctor, nullptr, kUnitDef_CantAliasInputsToOutputs);
    std::puts("cli test plug-in loaded");
}
