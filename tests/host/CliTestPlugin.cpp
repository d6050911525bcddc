// A stand-in for the real plug-in, for running vorbel-host: unit "Vorbel"
// writes input 0 plus a level, and "newir" sets the level from the text
// (a number) through an asynchronous command whose stage 2 is slow on
// purpose, so an offline render only comes out right if the host waits.
#include "HostInterface.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

namespace {

HostInterfaceTable* ft = nullptr;

struct LevelUnit {
    Unit header;
    float level;
};

struct LevelCommand {
    LevelUnit* unit;
    char* text;
    float level;
};

void next(Unit* unit, int32_t blockLength) {
    float level = reinterpret_cast<LevelUnit*>(unit)->level;
    for (int32_t i = 0; i < blockLength; ++i)
        unit->outBuf[0][i] = unit->inBuf[0][i] + level;
}

int stage2(World*, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    char* end = nullptr;
    cmd->level = std::strtof(cmd->text, &end);
    if (end == cmd->text) {
        std::printf("cli test plug-in: not a number\n");
        return 0;
    }
    return 1;
}

int stage3(World*, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    cmd->unit->level = cmd->level;
    std::printf("cli test plug-in: level %g\n", static_cast<double>(cmd->level));
    return 1;
}

void cleanup(World* world, void* data) {
    auto* cmd = static_cast<LevelCommand*>(data);
    ft->rtFree(world, cmd->text);
    ft->rtFree(world, cmd);
}

void newir(Unit* unit, sc_msg_iter* args) {
    const char* text = sc_msg_iter_gets(args);
    if (!text) return;
    auto* cmd = static_cast<LevelCommand*>(ft->rtAlloc(unit->world, sizeof(LevelCommand)));
    cmd->unit = reinterpret_cast<LevelUnit*>(unit);
    cmd->text = static_cast<char*>(ft->rtAlloc(unit->world, std::strlen(text) + 1));
    std::strcpy(cmd->text, text);
    ft->doAsyncCommand(unit->world, nullptr, "", cmd, stage2, stage3, nullptr, cleanup, 0, nullptr);
}

void ctor(Unit* unit) {
    reinterpret_cast<LevelUnit*>(unit)->level = 0;
    ft->defineUnitCmd("Vorbel", "newir", newir);
    unit->calcFunc = next;
}

} // namespace

extern "C" __attribute__((visibility("default"))) void load(HostInterfaceTable* table) {
    ft = table;
    ft->defineUnit("Vorbel", sizeof(LevelUnit), ctor, nullptr, kUnitFlagInputsApartFromOutputs);
    std::puts("cli test plug-in loaded");
}
