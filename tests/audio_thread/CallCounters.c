/* Replacements for the libc heap and lock entries that count calls made
 * inside a marked region and then do exactly what libc does. Heap calls go
 * straight to glibc's __libc_* entries, so no lookup is needed before the
 * first allocation; the lock entries are found once with dlsym(RTLD_NEXT),
 * whose own allocations come back here harmlessly. */
#define _GNU_SOURCE
#include "CallCounters.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <semaphore.h>
#include <stdatomic.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
/* GCC announces these sanitizers with predefined macros; clang is asked through __has_feature in
   the branch below. */
#define COUNTERS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define COUNTERS_OFF 1
#endif
#endif

/* Deepest nesting one thread may have; the seventeenth open region aborts in counters_enter. */
enum { kMaxDepth = 16 };
/* Thread-local, so a region covers just the thread that entered it: other threads see depth 0 and
   their calls go uncounted. Plain ints are enough because no other thread touches them. */
static _Thread_local int tDepth;
/* Slots 0 to tDepth - 1 hold the open regions, innermost last; slots above that are stale. */
static _Thread_local int tRegions[kMaxDepth];
/* A count, not a flag, so that an fflush made within puts can raise it to 2 and drop it to 1
   without ending the outer pause. */
static _Thread_local int tPaused;
/* Region numbers index arrays and start at 0, so -1 matches none of them and no region is exempt
   at first. */
static atomic_int gPrintExemptRegion = -1;

/* Shared by all threads, hence atomic. The increments are relaxed because they are independent
   tallies that order no other memory. */
static atomic_ullong gCounts[kCountedRegions][kCountedCallKinds];
static atomic_ullong gEntries[kCountedRegions];
/* Keeps rising after gSites is full, so it is the number of calls noted since the last reset, not
   the number of sites stored. */
static atomic_int gSiteCount;
static struct CountedSite gSites[kCountedSites];

/* Opens a region on the calling thread. The number indexes gEntries and gCounts unchecked, so it
   must lie in 0 to kCountedRegions - 1. */
void counters_enter(int region)
{
    if (tDepth == kMaxDepth) abort();
    tRegions[tDepth++] = region;
    /* Lets a region that ran without a counted call be told from one that was never entered. */
    atomic_fetch_add_explicit(&gEntries[region], 1, memory_order_relaxed);
}

/* Regions must close in reverse order on the thread that opened them: enter(2), enter(5), leave(2)
   aborts, because 5 is on top. */
void counters_leave(int region)
{
    if (tDepth == 0 || tRegions[tDepth - 1] != region) abort(); /* unbalanced observer */
    --tDepth;
}

/* Holds one region at a time: a second call replaces the first, and -1 switches the exemption off. */
void counters_exempt_prints_in(int region) { atomic_store(&gPrintExemptRegion, region); }

/* Clears the tallies but not the open regions, the pauses or the exempt region. Old entries in
   gSites stay in memory, hidden by the zero count. The stores are separate, so reset while no
   region is active if the totals must agree with each other. */
void counters_reset(void)
{
    for (int r = 0; r < kCountedRegions; ++r) {
        for (int c = 0; c < kCountedCallKinds; ++c) atomic_store(&gCounts[r][c], 0);
        atomic_store(&gEntries[r], 0);
    }
    atomic_store(&gSiteCount, 0);
}

unsigned long long counters_get(int region, int call) { return atomic_load(&gCounts[region][call]); }

unsigned long long counters_entries(int region) { return atomic_load(&gEntries[region]); }

/* Copies the smallest of calls noted, kCountedSites and max: after 70 calls, max 10 gives 10 and
   max 100 gives 64. A slot is claimed before it is filled, so read the sites once the counted
   threads have finished their regions. */
int counters_sites(struct CountedSite* out, int max)
{
    int n = atomic_load(&gSiteCount);
    if (n > kCountedSites) n = kCountedSites;
    if (n > max) n = max;
    for (int i = 0; i < n; ++i) out[i] = gSites[i];
    return n;
}

/* The names stand in the order of enum CountedCall, so a new kind needs its name at the same
   position here. A number outside the enum gives "?". */
const char* counters_call_name(int call)
{
    static const char* const names[kCountedCallKinds] = {
        "malloc", "calloc", "realloc", "aligned allocation", "free", "operator new",
        "operator delete", "mutex lock", "rwlock lock", "spin lock", "semaphore wait"};
    return call >= 0 && call < kCountedCallKinds ? names[call] : "?";
}

/* Runs inside malloc and the lock functions themselves, so it must not allocate, lock or print:
   that would come back here without end. It uses thread-locals and atomics alone. */
void counters_note(int call, void* caller)
{
    if (tDepth == 0 || tPaused) return;
    const int region = tRegions[tDepth - 1];
    atomic_fetch_add_explicit(&gCounts[region][call], 1, memory_order_relaxed);
    /* The fetch-and-add hands each call its own slot, so two threads never write the same one.
       Slot 63 is the last stored; from 64 on a call is tallied without a site. */
    int slot = atomic_fetch_add_explicit(&gSiteCount, 1, memory_order_relaxed);
    if (slot < kCountedSites) gSites[slot] = (struct CountedSite){region, call, caller};
}

#ifdef COUNTERS_OFF

int counters_active(void) { return 0; }

#else

int counters_active(void) { return 1; }

/* A macro because __builtin_return_address(0) has to be evaluated in the wrapper's own frame,
   where it gives the code that called malloc or the lock. */
#define NOTE(call) counters_note((call), __builtin_return_address(0))

extern void* __libc_malloc(size_t);
extern void* __libc_calloc(size_t, size_t);
extern void* __libc_realloc(void*, size_t);
extern void* __libc_memalign(size_t, size_t);
extern void* __libc_valloc(size_t);
extern void* __libc_pvalloc(size_t);
extern void __libc_free(void*);

/* Like the other wrappers, notes the call before making it, so a failed allocation counts too. */
void* malloc(size_t size)
{
    NOTE(kCountedMalloc);
    return __libc_malloc(size);
}

void* calloc(size_t count, size_t size)
{
    NOTE(kCountedCalloc);
    return __libc_calloc(count, size);
}

/* One count per call, also when ptr is null and it acts as malloc. */
void* realloc(void* ptr, size_t size)
{
    NOTE(kCountedRealloc);
    return __libc_realloc(ptr, size);
}

void* reallocarray(void* ptr, size_t count, size_t size)
{
    NOTE(kCountedRealloc);
    size_t bytes;
    /* With a 64-bit size_t, 2^62 items of 8 bytes would need 2^65, which does not fit. The caller
       gets ENOMEM and the old block stays valid. */
    if (__builtin_mul_overflow(count, size, &bytes)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_realloc(ptr, bytes);
}

/* free(NULL) is counted as well, though it releases nothing. */
void free(void* ptr)
{
    NOTE(kCountedFree);
    __libc_free(ptr);
}

void* memalign(size_t alignment, size_t size)
{
    NOTE(kCountedAlignedAlloc);
    return __libc_memalign(alignment, size);
}

void* aligned_alloc(size_t alignment, size_t size)
{
    NOTE(kCountedAlignedAlloc);
    return __libc_memalign(alignment, size);
}

/* Reports failure by its return value and then leaves *out as it was. */
int posix_memalign(void** out, size_t alignment, size_t size)
{
    NOTE(kCountedAlignedAlloc);
    /* A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 24 & 23 is
       16 and fails. With 8-byte pointers, 4 fails for being too small. */
    if (alignment < sizeof(void*) || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* p = __libc_memalign(alignment, size);
    if (!p) return ENOMEM;
    *out = p;
    return 0;
}

void* valloc(size_t size)
{
    NOTE(kCountedAlignedAlloc);
    return __libc_valloc(size);
}

void* pvalloc(size_t size)
{
    NOTE(kCountedAlignedAlloc);
    return __libc_pvalloc(size);
}

/* The next definition of `name`; looked up once, before main or on first use. */
#define NEXT(type, name)                                                                 \
    static type next_##name(void)                                                        \
    {                                                                                    \
        static _Atomic(type) found;                                                      \
        type f = atomic_load_explicit(&found, memory_order_acquire);                     \
        if (!f) {                                                                        \
            void* symbol = dlsym(RTLD_NEXT, #name);                                      \
            if (!symbol) abort();                                                        \
            memcpy(&f, &symbol, sizeof f);                                               \
            atomic_store_explicit(&found, f, memory_order_release);                      \
        }                                                                                \
        return f;                                                                        \
    }

/* dlsym returns an untyped pointer, so nothing checks these signatures against the real entries;
   each must match the function it is used for below. */
typedef int (*MutexFn)(pthread_mutex_t*);
typedef int (*MutexTimedFn)(pthread_mutex_t*, const struct timespec*);
typedef int (*MutexClockFn)(pthread_mutex_t*, clockid_t, const struct timespec*);
typedef int (*RwFn)(pthread_rwlock_t*);
typedef int (*RwTimedFn)(pthread_rwlock_t*, const struct timespec*);
typedef int (*RwClockFn)(pthread_rwlock_t*, clockid_t, const struct timespec*);
typedef int (*SpinFn)(pthread_spinlock_t*);
typedef int (*SemFn)(sem_t*);
typedef int (*SemTimedFn)(sem_t*, const struct timespec*);
typedef int (*SemClockFn)(sem_t*, clockid_t, const struct timespec*);
typedef int (*PutsFn)(const char*);
typedef int (*FflushFn)(FILE*);

/* Each line defines a next_ function that caches its pointer. Two threads may both miss the cache,
   but they look up the same symbol and store the same value. The memcpy is there because ISO C
   defines no conversion from void* to a function pointer. */
NEXT(MutexFn, pthread_mutex_lock)
NEXT(MutexFn, pthread_mutex_trylock)
NEXT(MutexTimedFn, pthread_mutex_timedlock)
NEXT(MutexClockFn, pthread_mutex_clocklock)
NEXT(RwFn, pthread_rwlock_rdlock)
NEXT(RwFn, pthread_rwlock_wrlock)
NEXT(RwFn, pthread_rwlock_tryrdlock)
NEXT(RwFn, pthread_rwlock_trywrlock)
NEXT(RwTimedFn, pthread_rwlock_timedrdlock)
NEXT(RwTimedFn, pthread_rwlock_timedwrlock)
NEXT(RwClockFn, pthread_rwlock_clockrdlock)
NEXT(RwClockFn, pthread_rwlock_clockwrlock)
NEXT(SpinFn, pthread_spin_lock)
NEXT(SpinFn, pthread_spin_trylock)
NEXT(SemFn, sem_wait)
NEXT(SemFn, sem_trywait)
NEXT(SemTimedFn, sem_timedwait)
NEXT(SemClockFn, sem_clockwait)
NEXT(PutsFn, puts)
NEXT(FflushFn, fflush)

__attribute__((constructor)) static void findNextEntries(void)
{
    /* The results are dropped; the calls fill the caches. Otherwise the first lock in a region
       could run dlsym there, and its allocations and locks would be charged to that region. A new
       wrapper needs a line here as well as its NEXT line. */
    next_pthread_mutex_lock();
    next_pthread_mutex_trylock();
    next_pthread_mutex_timedlock();
    next_pthread_mutex_clocklock();
    next_pthread_rwlock_rdlock();
    next_pthread_rwlock_wrlock();
    next_pthread_rwlock_tryrdlock();
    next_pthread_rwlock_trywrlock();
    next_pthread_rwlock_timedrdlock();
    next_pthread_rwlock_timedwrlock();
    next_pthread_rwlock_clockrdlock();
    next_pthread_rwlock_clockwrlock();
    next_pthread_spin_lock();
    next_pthread_spin_trylock();
    next_sem_wait();
    next_sem_trywait();
    next_sem_timedwait();
    next_sem_clockwait();
    next_puts();
    next_fflush();
}

int pthread_mutex_lock(pthread_mutex_t* m)
{
    NOTE(kCountedMutexLock);
    return next_pthread_mutex_lock()(m);
}

/* Try variants count even though they do not wait, and whether or not they get the lock. */
int pthread_mutex_trylock(pthread_mutex_t* m)
{
    NOTE(kCountedMutexLock);
    return next_pthread_mutex_trylock()(m);
}

int pthread_mutex_timedlock(pthread_mutex_t* m, const struct timespec* t)
{
    NOTE(kCountedMutexLock);
    return next_pthread_mutex_timedlock()(m, t);
}

int pthread_mutex_clocklock(pthread_mutex_t* m, clockid_t c, const struct timespec* t)
{
    NOTE(kCountedMutexLock);
    return next_pthread_mutex_clocklock()(m, c, t);
}

/* Read and write locks share one kind, so the tally alone does not tell them apart; the recorded
   caller can. */
int pthread_rwlock_rdlock(pthread_rwlock_t* l)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_rdlock()(l);
}

int pthread_rwlock_wrlock(pthread_rwlock_t* l)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_wrlock()(l);
}

int pthread_rwlock_tryrdlock(pthread_rwlock_t* l)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_tryrdlock()(l);
}

int pthread_rwlock_trywrlock(pthread_rwlock_t* l)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_trywrlock()(l);
}

int pthread_rwlock_timedrdlock(pthread_rwlock_t* l, const struct timespec* t)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_timedrdlock()(l, t);
}

int pthread_rwlock_timedwrlock(pthread_rwlock_t* l, const struct timespec* t)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_timedwrlock()(l, t);
}

int pthread_rwlock_clockrdlock(pthread_rwlock_t* l, clockid_t c, const struct timespec* t)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_clockrdlock()(l, c, t);
}

int pthread_rwlock_clockwrlock(pthread_rwlock_t* l, clockid_t c, const struct timespec* t)
{
    NOTE(kCountedRwLock);
    return next_pthread_rwlock_clockwrlock()(l, c, t);
}

int pthread_spin_lock(pthread_spinlock_t* l)
{
    NOTE(kCountedSpinLock);
    return next_pthread_spin_lock()(l);
}

int pthread_spin_trylock(pthread_spinlock_t* l)
{
    NOTE(kCountedSpinLock);
    return next_pthread_spin_trylock()(l);
}

/* A caller that retries after EINTR is counted once per attempt. The result and errno pass through
   untouched. */
int sem_wait(sem_t* s)
{
    NOTE(kCountedSemWait);
    return next_sem_wait()(s);
}

int sem_trywait(sem_t* s)
{
    NOTE(kCountedSemWait);
    return next_sem_trywait()(s);
}

int sem_timedwait(sem_t* s, const struct timespec* t)
{
    NOTE(kCountedSemWait);
    return next_sem_timedwait()(s, t);
}

int sem_clockwait(sem_t* s, clockid_t c, const struct timespec* t)
{
    NOTE(kCountedSemWait);
    return next_sem_clockwait()(s, c, t);
}

/* A region may print (stage 3 prints its failure line); what stdio does
 * for that is not held against it. */
static int printExempt(void)
{
    /* Looks at the innermost region alone: with region 3 exempt, a print in region 5 nested inside
       3 is still counted. The depth test comes first because it guards the index tDepth - 1. */
    return tDepth > 0 && tRegions[tDepth - 1] == atomic_load_explicit(&gPrintExemptRegion,
                                                                       memory_order_relaxed);
}

int puts(const char* s)
{
    /* Read once and kept, so the same amount is added and taken away even if another thread
       changes the exempt region during the print. */
    const int pause = printExempt();
    tPaused += pause;
    int r = next_puts()(s);
    tPaused -= pause;
    return r;
}

/* Pauses in the same way as puts, for whatever stdio allocates or locks while writing out; a null
   f goes on to libc unchanged. */
int fflush(FILE* f)
{
    const int pause = printExempt();
    tPaused += pause;
    int r = next_fflush()(f);
    tPaused -= pause;
    return r;
}

#endif
