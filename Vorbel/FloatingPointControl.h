// The audio thread's floating-point control state (SSE's MXCSR and the x87
// control word). A text may change the rounding mode or unmask exceptions;
// that must reach neither later texts nor the server's own units.
#pragma once

#include <cstdint>

struct FloatingPointControl {
    uint32_t mxcsr;
    uint16_t x87;
};

inline FloatingPointControl currentFloatingPointControl()
{
    FloatingPointControl state;
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87));
    return state;
}

// Put back without looking first: reading MXCSR after float arithmetic waits
// for all of it to finish (its exception flags), which costs a busy server
// more than loading it does.
inline void restoreFloatingPointControl(const FloatingPointControl& saved)
{
    __asm__ volatile("ldmxcsr %0" : : "m"(saved.mxcsr));
    __asm__ volatile("fldcw %0" : : "m"(saved.x87));
}
