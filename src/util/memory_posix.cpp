#include "util/memory.h"

#include <cstddef>
#include <dlfcn.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarlo::memory {

namespace {

// jemalloc's control entry point, looked up at run time: the program links jemalloc, while the
// tests and tools that link util alone run on the C library's allocator, which has none.
using Mallctl = int (*)(const char*, void*, std::size_t*, void*, std::size_t);

Mallctl mallctl_fn() {
    static const auto fn = reinterpret_cast<Mallctl>(::dlsym(RTLD_DEFAULT, "mallctl"));
    return fn;
}

}  // namespace

void give_back() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void lean_thread() noexcept {
    const Mallctl ctl = mallctl_fn();
    if (!ctl) return;
    // Arena 0 always exists: binding there never makes a new arena, and the allocator gives the
    // arena this thread was first placed in to the next thread that starts.
    use_arena(0);
    bool enabled = false;
    ctl("thread.tcache.enabled", nullptr, nullptr, &enabled, sizeof enabled);
}

unsigned current_arena() noexcept {
    const Mallctl ctl = mallctl_fn();
    unsigned index = 0;
    std::size_t size = sizeof index;
    if (!ctl || ctl("thread.arena", &index, &size, nullptr, 0) != 0) return 0;
    return index;
}

void use_arena(unsigned arena) noexcept {
    if (const Mallctl ctl = mallctl_fn()) ctl("thread.arena", nullptr, nullptr, &arena, sizeof arena);
}

}  // namespace quarlo::memory
