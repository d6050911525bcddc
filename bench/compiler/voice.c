/* A small voice: two detuned saws through a state-variable filter, a soft
 * clip gated by an envelope follower on the input, and a feedback delay in
 * memory. Source of voice.O2.ll (see regenerate). */
#include <stdint.h>

typedef struct { float phase1, phase2, low, band, env; int32_t pos, gate; } Voice;

static float saw(float* phase, float step)
{
    float p = *phase + step;
    if (p >= 1.0f) p -= 1.0f;
    *phase = p;
    return 2.0f * p - 1.0f;
}

static float clip(float x)
{
    if (x > 1.0f) return 1.0f;
    if (x < -1.0f) return -1.0f;
    return x - x * x * x / 3.0f;
}

void my_dsp(int32_t n, const float* in, float* out, int64_t count, float* memory,
            int32_t memorySize, Voice* v, int32_t stateSize)
{
    (void)count; (void)stateSize;
    const float rate = (float)memorySize, cutoff = 0.1f, damping = 0.4f;
    int32_t length = memorySize / 4;
    for (int32_t i = 0; i < n; ++i) {
        float pitch = 110.0f * (1.0f + in[i]);
        float x = 0.5f * (saw(&v->phase1, pitch / rate) + saw(&v->phase2, 1.01f * pitch / rate));
        float high = x - v->low - damping * v->band;
        v->band += cutoff * high;
        v->low += cutoff * v->band;
        float level = in[i] < 0.0f ? -in[i] : in[i];
        v->env += (level > v->env ? 0.5f : 0.01f) * (level - v->env);
        if (v->env > 0.2f) v->gate = 1;
        else if (v->env < 0.05f) v->gate = 0;
        float y = clip(2.0f * v->low) * (v->gate ? 1.0f : v->env * 5.0f);
        float delayed = memory[v->pos];
        memory[v->pos] = y + 0.3f * delayed;
        if (++v->pos >= length) v->pos = 0;
        out[i] = y + 0.5f * delayed;
    }
}
