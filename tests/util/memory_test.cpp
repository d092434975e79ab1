// Giving memory back and naming threads; steering threads' allocator arenas, where the platform's allocator has
// no such controls (the tests' allocator here, the Windows heap under Wine): the blocks still
// held stay intact and every thread keeps allocating.
#include "util/memory.h"
#include "util/thread_name.h"

#include "native_fixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

TEST(Memory, GivingBackKeepsEveryHeldBlockIntact) {
    std::vector<std::unique_ptr<std::string>> blocks;
    for (int i = 0; i < 20000; ++i) blocks.push_back(std::make_unique<std::string>(200 + i % 300, char('a' + i % 26)));
    for (std::size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
    quarlo::memory::give_back();
    for (std::size_t i = 1; i < blocks.size(); i += 2)
        ASSERT_EQ(*blocks[i], std::string(200 + i % 300, char('a' + i % 26))) << i;

    bool allocates = false;
    std::thread lean([&] {
        quarlo::memory::lean_thread();
        quarlo::memory::use_arena(quarlo::memory::current_arena());
        auto big = std::make_unique<std::string>(1 << 20, 'z');
        allocates = big->back() == 'z';
    });
    lean.join();
    EXPECT_TRUE(allocates);
}

TEST(ThreadName, NamesTheCallingThreadOnly) {
    std::string named, own_before = native_fixture::thread_name(), own_after;
    std::thread t([&] {
        quarlo::thread_name::set("nowplaying listen 127.0.0.1");
        named = native_fixture::thread_name();
    });
    t.join();
    own_after = native_fixture::thread_name();
    // Linux keeps the first 15 bytes; Windows the whole name.
    EXPECT_EQ(named.substr(0, 15), "nowplaying list");
    EXPECT_TRUE(std::string("nowplaying listen 127.0.0.1").starts_with(named)) << named;
    EXPECT_EQ(own_after, own_before);
}

}  // namespace
