#include "util/memory.h"

#include <cstddef>
#include <cstdio>
#include <mutex>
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

// The system's memory that the arena of collection loads took, and how many loads run now. Its
// large pages serve the loads only while one runs: between loads the kernel's collapsing thread
// would fill the whole 2 MB page around every few small pages that the kept collection and the
// snapshot leave in use, and an idle program grew by tens of megabytes. A fixed table, since
// the hook runs inside the allocator and must not allocate; jemalloc takes its memory in few,
// growing pieces.
constexpr std::size_t MAX_EXTENTS = 4096;
struct Extent {
    void* start;
    std::size_t size;
};
std::mutex g_extents_lock;
Extent g_extents[MAX_EXTENTS];
std::size_t g_extent_count = 0;
int g_loads_running = 0;

void advise(void* p, std::size_t size, bool large) {
#if defined(MADV_HUGEPAGE) && defined(MADV_NOHUGEPAGE)
    ::madvise(p, size, large ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)p, (void)size, (void)large;
#endif
}

void* large_page_alloc(ExtentHooks*, void* new_addr, std::size_t size, std::size_t alignment, bool* zero, bool* commit,
                       unsigned arena) {
    void* p = g_default_hooks->alloc(g_default_hooks, new_addr, size, alignment, zero, commit, arena);
    if (!p) return p;
    const std::lock_guard lock(g_extents_lock);
    Extent* last = g_extent_count ? &g_extents[g_extent_count - 1] : nullptr;
    if (last && static_cast<char*>(last->start) + last->size == p) last->size += size;
    else if (g_extent_count < MAX_EXTENTS) g_extents[g_extent_count++] = {p, size};
    else return p;  // past the table: small pages only, which costs speed, never memory
    advise(p, size, g_loads_running > 0);
    return p;
}

void advise_all(bool large) {
    for (std::size_t i = 0; i < g_extent_count; ++i) advise(g_extents[i].start, g_extents[i].size, large);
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

void load_begins() noexcept {
    const std::lock_guard lock(g_extents_lock);
    if (g_loads_running++ == 0) advise_all(true);
}

void load_ends() noexcept {
    const std::lock_guard lock(g_extents_lock);
    if (--g_loads_running == 0) advise_all(false);
}

void give_back_loads() noexcept {
    const Mallctl ctl = mallctl_fn();
    const unsigned arena = load_arena();
    if (!ctl || !arena) return;
    char name[32];
    std::snprintf(name, sizeof name, "arena.%u.purge", arena);
    ctl(name, nullptr, nullptr, nullptr, 0);
}

void give_back() {
    // Under jemalloc every arena's free pages at once ("arena.<MALLCTL_ARENAS_ALL>.purge");
    // the C library's trim would only reach its own heap, which then holds nothing.
    if (const Mallctl ctl = mallctl_fn()) {
        ctl("arena.4096.purge", nullptr, nullptr, nullptr, 0);
        return;
    }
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
