/* Counts heap and lock calls made inside marked regions of one thread.
 * The wrappers that count them live in the test binary and replace the
 * libc entries process-wide; in sanitizer builds the sanitizer owns those
 * entries, so nothing is replaced and counters_active() is 0. */
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

enum CountedCall {
    kCountedMalloc,
    kCountedCalloc,
    kCountedRealloc,
    kCountedAlignedAlloc, /* aligned_alloc, posix_memalign, memalign, valloc, pvalloc */
    kCountedFree,
    kCountedNew,
    kCountedDelete,
    kCountedMutexLock, /* lock, trylock, timedlock, clocklock */
    kCountedRwLock,
    kCountedSpinLock,
    kCountedSemWait,
    kCountedCallKinds
};

enum { kCountedRegions = 8, kCountedSites = 64 };

struct CountedSite {
    int region;
    int call;
    void* caller; /* return address of the counted call */
};

int counters_active(void);
/* Regions nest; a call counts towards the innermost one. */
void counters_enter(int region);
void counters_leave(int region);
void counters_reset(void);
/* puts and fflush called directly inside `region` are not counted. */
void counters_exempt_prints_in(int region);
unsigned long long counters_get(int region, int call);
unsigned long long counters_entries(int region);
/* Up to kCountedSites of the counted calls, first come. */
int counters_sites(struct CountedSite* out, int max);
const char* counters_call_name(int call);
/* Used by the operator new/delete replacements. */
void counters_note(int call, void* caller);

#ifdef __cplusplus
}
#endif
