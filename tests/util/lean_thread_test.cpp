// Moving threads between the arenas of the program's allocator: a connection thread onto the
// shared arena without a cache, a helper thread into the arena of the thread that started it.
#include "util/memory.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <cstdlib>
#include <thread>
#include <vector>

extern "C" int mallctl(const char* name, void* oldp, std::size_t* oldlenp, void* newp, std::size_t newlen);

namespace {

unsigned thread_arena() {
    unsigned index = 0;
    std::size_t size = sizeof index;
    EXPECT_EQ(mallctl("thread.arena", &index, &size, nullptr, 0), 0);
    return index;
}

bool thread_cache_on() {
    bool on = false;
    std::size_t size = sizeof on;
    EXPECT_EQ(mallctl("thread.tcache.enabled", &on, &size, nullptr, 0), 0);
    return on;
}

TEST(LeanThread, MovesOnlyTheCallingThreadToTheFirstArenaWithoutACache) {
    unsigned narenas = 0;
    std::size_t size = sizeof narenas;
    ASSERT_EQ(mallctl("arenas.narenas", &narenas, &size, nullptr, 0), 0);
    ASSERT_GT(narenas, 1u) << "one arena: nothing to move away from";

    unsigned before = 0, after = 1;
    bool cache_before = false, cache_after = true, still_allocates = false;
    std::thread t([&] {
        // Start where a new thread may land: an arena of its own.
        unsigned own = 1;
        ASSERT_EQ(mallctl("thread.arena", nullptr, nullptr, &own, sizeof own), 0);
        before = thread_arena();
        cache_before = thread_cache_on();
        quarlo::memory::lean_thread();
        after = thread_arena();
        cache_after = thread_cache_on();
        void* p = std::malloc(100000);
        still_allocates = p != nullptr;
        std::free(p);
    });
    t.join();
    EXPECT_EQ(before, 1u);
    EXPECT_TRUE(cache_before);
    EXPECT_EQ(after, 0u);
    EXPECT_FALSE(cache_after);
    EXPECT_TRUE(still_allocates);
    EXPECT_TRUE(thread_cache_on()) << "the calling thread only";
}

// A helper thread joins the arena of the thread that started it; the starter stays where it was.
TEST(SharedArena, AHelperThreadMovesIntoItsCallersArena) {
    unsigned narenas = 0;
    std::size_t size = sizeof narenas;
    ASSERT_EQ(mallctl("arenas.narenas", &narenas, &size, nullptr, 0), 0);
    ASSERT_GT(narenas, 2u);

    std::thread caller([&] {
        unsigned two = 2;
        ASSERT_EQ(mallctl("thread.arena", nullptr, nullptr, &two, sizeof two), 0);
        const unsigned mine = quarlo::memory::current_arena();
        EXPECT_EQ(mine, 2u);
        unsigned helper_before = 0, helper_after = 0;
        std::thread helper([&] {
            unsigned one = 1;
            ASSERT_EQ(mallctl("thread.arena", nullptr, nullptr, &one, sizeof one), 0);
            helper_before = thread_arena();
            quarlo::memory::use_arena(mine);
            helper_after = thread_arena();
        });
        helper.join();
        EXPECT_EQ(helper_before, 1u);
        EXPECT_EQ(helper_after, 2u);
        EXPECT_EQ(thread_arena(), 2u);
    });
    caller.join();
}

// The VmFlags of the mapping that holds p ("" when none does).
std::string vm_flags_at(const void* p) {
    std::ifstream smaps("/proc/self/smaps");
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    bool inside = false;
    for (std::string line; std::getline(smaps, line);) {
        std::uintptr_t start = 0, end = 0;
        char dash = 0;
        std::istringstream head(line);
        if (head >> std::hex >> start >> dash >> end && dash == '-') inside = start <= at && at < end;
        else if (inside && line.rfind("VmFlags:", 0) == 0) return line;
    }
    return "";
}

// A collection load allocates from an arena of its own whose memory asks the system for large
// pages while it runs, and for small pages once it ended (the kernel then never fills whole large
// pages around what the load left); the thread is back in its own arena afterwards, and what it
// allocated stays put.
TEST(LoadArena, ALoadAllocatesFromItsOwnArenaOfLargePages) {
    const unsigned before = thread_arena();
    unsigned inside = before;
    void* block = nullptr;
    std::string flags_inside;
    {
        const quarlo::memory::InLoadArena load;
        inside = thread_arena();
        block = std::malloc(4 << 20);
        ASSERT_TRUE(block);
        std::memset(block, 1, 4 << 20);
        flags_inside = vm_flags_at(block);
        {
            // A second load that ends while the first still runs leaves the large pages on.
            const quarlo::memory::InLoadArena overlapping;
        }
        EXPECT_NE(vm_flags_at(block).find(" hg"), std::string::npos) << vm_flags_at(block);
    }
    EXPECT_NE(inside, before);
    EXPECT_EQ(inside, quarlo::memory::load_arena());
    EXPECT_EQ(thread_arena(), before);
    unsigned owner = 0;
    std::size_t size = sizeof owner;
    ASSERT_EQ(mallctl("arenas.lookup", &owner, &size, &block, sizeof block), 0);
    EXPECT_EQ(owner, inside);
    EXPECT_NE(flags_inside.find(" hg"), std::string::npos) << flags_inside;
    EXPECT_EQ(vm_flags_at(block).find(" hg"), std::string::npos) << vm_flags_at(block);
    EXPECT_NE(vm_flags_at(block).find(" nh"), std::string::npos) << vm_flags_at(block);
    std::free(block);
}

}  // namespace

namespace {

// The pages an arena holds freed but not yet handed back to the system.
std::size_t dirty_pages(unsigned arena) {
    std::uint64_t epoch = 1;
    std::size_t size = sizeof epoch;
    EXPECT_EQ(mallctl("epoch", &epoch, &size, &epoch, size), 0);
    const std::string name = "stats.arenas." + std::to_string(arena) + ".pdirty";
    std::size_t pages = 0;
    size = sizeof pages;
    EXPECT_EQ(mallctl(name.c_str(), &pages, &size, nullptr, 0), 0);
    return pages;
}

// Freed memory goes back to the system at once, not after the allocator's usual delay.
TEST(GiveBack, HandsTheFreedPagesOfEveryArenaBack) {
    std::size_t before = 0, after = 1;
    std::thread t([&] {
        const unsigned arena = thread_arena();
        std::vector<void*> blocks;
        for (int i = 0; i < 100000; ++i) blocks.push_back(std::malloc(200));
        for (void* p : blocks) std::free(p);
        // Through the thread's cache, which keeps some blocks back, into the arena.
        ASSERT_EQ(mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0), 0);
        before = dirty_pages(arena);
        quarlo::memory::give_back();
        after = dirty_pages(arena);
    });
    t.join();
    EXPECT_GT(before, 1000u) << "nothing freed to give back";
    EXPECT_EQ(after, 0u);
}

// A collection dropped after its load ended: its pages in the loads' arena go back at once.
TEST(GiveBack, HandsTheLoadsArenaFreedPagesBack) {
    std::vector<void*> blocks;
    {
        const quarlo::memory::InLoadArena load;
        for (int i = 0; i < 100000; ++i) blocks.push_back(std::malloc(200));
        ASSERT_EQ(mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0), 0);
    }
    for (void* p : blocks) std::free(p);
    ASSERT_EQ(mallctl("thread.tcache.flush", nullptr, nullptr, nullptr, 0), 0);
    const unsigned arena = quarlo::memory::load_arena();
    const std::size_t before = dirty_pages(arena);
    quarlo::memory::give_back_loads();
    EXPECT_GT(before, 1000u) << "nothing freed to give back";
    EXPECT_EQ(dirty_pages(arena), 0u);
}

}  // namespace
