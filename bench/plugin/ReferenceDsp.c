/* The examples' "my_dsp" written in C, for comparison with the JIT's code.
 * Same arguments and the same arithmetic as the IR texts. */
#include <math.h>
#include <stdint.h>

void c_sine(int32_t n, float* in, float* out, int64_t count, void* memory, int32_t memorySize,
            void* state, int32_t stateSize)
{
    (void)in, (void)memory, (void)state, (void)stateSize;
    /* The memory holds one second of samples, so its length doubles as the sample rate. */
    const int64_t rate = memorySize;
    const float rateF = (float)memorySize;
    for (int32_t i = 0; i < n; ++i) {
        /* The remainder is taken in integers, so the float stays small and exact however far count
           has run. Sample 110 at 48000 gives 48400 % 48000 = 400. */
        const int64_t phase = ((count + i) * 440) % rate;
        out[i] = sinf((float)phase / rateF * 6.2831853f) * 0.2f;
    }
}

void c_filter(int32_t n, float* in, float* out, int64_t count, void* memory, int32_t memorySize,
              void* state, int32_t stateSize)
{
    (void)count, (void)memory, (void)memorySize, (void)stateSize;
    /* Kept in a local during the loop and written back after it, so the next block goes on from
       the last output. */
    float y = *(float*)state;
    for (int32_t i = 0; i < n; ++i) {
        y += (in[i] - y) * 0.05f;
        out[i] = y;
    }
    *(float*)state = y;
}

void c_echo(int32_t n, float* in, float* out, int64_t count, void* memory, int32_t memorySize,
            void* state, int32_t stateSize)
{
    (void)count, (void)stateSize;
    float* line = memory;
    /* A quarter of a second: 12000 samples at 48000, so pos goes from 11999 back to 0. */
    const int32_t length = memorySize / 4;
    int32_t pos = *(int32_t*)state;
    for (int32_t i = 0; i < n; ++i) {
        const float y = in[i] + line[pos] * 0.5f;
        line[pos] = y;
        out[i] = y;
        pos = pos + 1 >= length ? 0 : pos + 1;
    }
    *(int32_t*)state = pos;
}

float c_drive = 4.0f;

/* Stays a real call for each sample. The result lies between -1 and 1: 4 gives 4 / 5 = 0.8. */
__attribute__((noinline)) float c_soft_clip(float x) { return x / (fabsf(x) + 1.0f); }

void c_uses_library(int32_t n, float* in, float* out, int64_t count, void* memory,
                    int32_t memorySize, void* state, int32_t stateSize)
{
    (void)count, (void)memory, (void)memorySize, (void)state, (void)stateSize;
    /* Read once per block, before the loop. */
    const float drive = c_drive;
    for (int32_t i = 0; i < n; ++i) out[i] = c_soft_clip(in[i] * drive);
}
