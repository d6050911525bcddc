// Replacements for every operator new and delete that count calls made
// inside a marked region; the memory comes from glibc's own entries, as the
// default operators' does.
#include "CallCounters.h"

#include <cstddef>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define COUNTERS_OFF 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define COUNTERS_OFF 1
#endif
#endif

#ifndef COUNTERS_OFF

extern "C" {
void* __libc_malloc(size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {

// Shared by all the new operators. Returns memory, or on failure calls the new-handler and tries
// again until memory turns up, the handler throws or none is installed. Alignment 0 stands for the
// plain forms.
void* allocate(size_t size, size_t alignment, bool mayThrow) {
    // operator new must give a non-null pointer even for zero bytes, while malloc(0) is allowed to
    // return null, which would look like a failure here.
    if (size == 0) size = 1;
    for (;;) {
        // malloc already aligns for max_align_t. Where that is 16, requests for 0 or 16 go to
        // malloc and 64 goes to memalign.
        void* p = alignment > alignof(std::max_align_t) ? __libc_memalign(alignment, size)
                                                        : __libc_malloc(size);
        if (p) return p;
        // Fetched anew on each round, since a handler may install another one or remove itself.
        std::new_handler handler = std::get_new_handler();
        if (!handler) {
            if (mayThrow) throw std::bad_alloc();
            return nullptr;
        }
        handler();
    }
}

// Macros, so that the return address is that of the operator's caller, not of a helper.
#define NOTE_NEW() counters_note(kCountedNew, __builtin_return_address(0))
#define NOTE_DELETE() counters_note(kCountedDelete, __builtin_return_address(0))

} // namespace

// Going to __libc_malloc directly bypasses the malloc wrapper, so one new counts once, as
// kCountedNew.
void* operator new(size_t n) {
    NOTE_NEW();
    return allocate(n, 0, true);
}
void* operator new[](size_t n) {
    NOTE_NEW();
    return allocate(n, 0, true);
}
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    NOTE_NEW();
    return allocate(n, 0, false);
}
void* operator new[](size_t n, const std::nothrow_t&) noexcept {
    NOTE_NEW();
    return allocate(n, 0, false);
}
void* operator new(size_t n, std::align_val_t a) {
    NOTE_NEW();
    return allocate(n, size_t(a), true);
}
void* operator new[](size_t n, std::align_val_t a) {
    NOTE_NEW();
    return allocate(n, size_t(a), true);
}
void* operator new(size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    NOTE_NEW();
    return allocate(n, size_t(a), false);
}
void* operator new[](size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    NOTE_NEW();
    return allocate(n, size_t(a), false);
}

// Likewise counts as a delete and not also as a free. A null pointer is counted, then ignored by
// __libc_free.
void operator delete(void* p) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
// The size is not needed: glibc keeps it with the block.
void operator delete(void* p, size_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p, size_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
// Memory from __libc_memalign is released by the same call, so the alignment can be ignored.
void operator delete(void* p, std::align_val_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete(void* p, size_t, std::align_val_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p, size_t, std::align_val_t) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
// The language calls this form when a constructor throws after a nothrow new.
void operator delete(void* p, const std::nothrow_t&) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    NOTE_DELETE();
    __libc_free(p);
}

#endif
