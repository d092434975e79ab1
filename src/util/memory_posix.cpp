#include "util/memory.h"

#include <cstddef>
#include <dlfcn.h>
#include <sys/mman.h>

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

// jemalloc's extent_hooks_t: the entry points through which an arena takes memory from the
// system, in this order. Only the first is wrapped; the others are the allocator's own.
struct ExtentHooks;
using ExtentAlloc = void* (*)(ExtentHooks*, void* new_addr, std::size_t size, std::size_t alignment, bool* zero,
                              bool* commit, unsigned arena);
using EntryPoint = void (*)();
struct ExtentHooks {
    ExtentAlloc alloc;
    EntryPoint others[8];  // dalloc, destroy, commit, decommit, purge_lazy, purge_forced, split, merge
};

ExtentHooks* g_default_hooks = nullptr;
ExtentHooks g_large_page_hooks{};

void* large_page_alloc(ExtentHooks*, void* new_addr, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
                       unsigned arena) {
    void* p = g_default_hooks->alloc(g_default_hooks, new_addr, size, alignment, zero, commit, arena);
#if defined(MADV_HUGEPAGE)
    if (p) ::madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

}  // namespace

unsigned load_arena() noexcept {
    static const unsigned arena = []() -> unsigned {
        const Mallctl ctl = mallctl_fn();
        if (!ctl) return 0;
        ExtentHooks* hooks = nullptr;
        std::size_t size = sizeof hooks;
        if (ctl("arena.0.extent_hooks", &hooks, &size, nullptr, 0) != 0 || !hooks || !hooks->alloc) return 0;
        g_default_hooks = hooks;
        g_large_page_hooks = *hooks;
        g_large_page_hooks.alloc = large_page_alloc;
        ExtentHooks* mine = &g_large_page_hooks;
        unsigned index = 0;
        size = sizeof index;
        if (ctl("arenas.create", &index, &size, &mine, sizeof mine) != 0) return 0;
        return index;
    }();
    return arena;
}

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
