// The end of the Telegram thread: tasks still waiting then are freed, with every task they await,
// and none of them runs on.
#include "telegram/tg_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>

using namespace quarlo::telegram;

namespace {

// Lives in a coroutine's frame: counts the frames freed.
struct Counted {
    std::atomic<int>& freed;
    ~Counted() { ++freed; }
};

Task<int> sleeps(Loop& loop, std::atomic<int>& freed, std::atomic<bool>& resumed) {
    Counted c{freed};
    co_await loop.sleep(600000);
    resumed = true;
    co_return 1;
}

Task<int> awaits_a_sleeper(Loop& loop, std::atomic<int>& freed, std::atomic<bool>& resumed) {
    Counted c{freed};
    const int n = co_await sleeps(loop, freed, resumed);
    resumed = true;
    co_return n;
}

Task<bool> waits_for_a_notice(Notifier& notice, std::atomic<int>& freed) {
    Counted c{freed};
    co_return co_await notice.wait();
}

Task<void> waits_for_a_slot(Slots& slots, std::atomic<int>& freed) {
    Counted c{freed};
    co_await slots.acquire();
}

Task<int> ends(std::atomic<int>& freed) {
    Counted c{freed};
    co_return 7;
}

TEST(Loop, ItsEndFreesEveryWaitingTaskWithoutResumingItAndFailsItsFuture) {
    std::atomic<int> freed{0};
    std::atomic<bool> resumed{false};
    auto loop = std::make_unique<Loop>();
    Loop& l = *loop;
    Notifier notice(l);
    Slots no_slot(l, 0);
    Future<int> nested = l.submit<int>([&] { return awaits_a_sleeper(l, freed, resumed); });
    Future<bool> noticed = l.submit<bool>([&] { return waits_for_a_notice(notice, freed); });
    Future<void> slot = l.submit<void>([&] { return waits_for_a_slot(no_slot, freed); });
    // Queued last, so the others wait by the time it has ended; its frame is freed once, here.
    Future<int> ended = l.submit<int>([&] { return ends(freed); });
    ASSERT_TRUE(ended.wait_for(5));
    EXPECT_EQ(ended.get(), 7);
    EXPECT_EQ(freed, 1);
    EXPECT_FALSE(nested.ready());

    loop.reset();
    EXPECT_EQ(freed, 5);  // the ended task, the two nested ones, the notice's and the slot's
    EXPECT_FALSE(resumed);
    ASSERT_TRUE(nested.ready() && noticed.ready() && slot.ready());
    EXPECT_THROW(nested.get(), std::runtime_error);
    EXPECT_THROW(noticed.get(), std::runtime_error);
    EXPECT_THROW(slot.get(), std::runtime_error);
}

}  // namespace
