// The native form of a compiled "my_dsp", as the calc function calls it.
#pragma once

#include <cstdint>

extern "C" {
// blockLength, input, output, sampleCount before this block, memory,
// memorySize, state, stateSize. The result is ignored.
typedef void (*DspFunction)(int32_t blockLength, float* input, float* output,
                            int64_t sampleCount, void* memory, int32_t memorySize, void* state,
                            int32_t stateSize);
}
