// A plug-in linked into the host tests: units that record what the host
// did to them, and a command whose handler runs test code on the real-time side.
#pragma once

#include "StandInHost.h"

#include <functional>

namespace probe {

// Unit "Probe" keeps inputs apart from outputs; unit "Shared" does not.
// Both write input 0 plus `level` to output 0 and accept the command "start".
struct ProbeUnit {
    Unit header;
    float level;
    int calcCalls;
    int32_t lastBlockLength;
    bool recordFilledAtCtor; // every byte behind the header held the fill pattern
    bool calcFuncEmptyAtCtor;
    bool ctorOnRealTime;
    unsigned char tail[24]; // left alone by the constructor
};

struct DestructorSeen {
    int calls = 0;
    float lastLevel = 0;
    bool onRealTime = false;
};

void load(InterfaceTable* table);
const InterfaceTable* table();

// Runs on the real-time side when a unit gets "start".
extern std::function<void(Unit*, sc_msg_iter*)> onStart;
extern DestructorSeen destructorSeen;

} // namespace probe
