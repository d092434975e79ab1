// The exact comparison spread over the cores: SHA-1 of whole songs is CPU bound, one file per
// task. Results are kept by position and put together in the one-thread order, so the groups and
// their order do not depend on which thread finished first.
#include "duplicates/compare.h"

#include "util/log.h"

#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

namespace quarlo::duplicates {
namespace {

// Lists of positions by first appearance of their key.
std::vector<std::vector<std::size_t>> buckets(const std::vector<std::optional<QString>>& keys) {
    // Keys {A, B, none, A} give {{0, 3}, {1}}: a key's first position fixes its place in the
    // result, and positions inside a list rise. A missing key is left out, so two unreadable files
    // are not taken for equal.
    std::vector<std::vector<std::size_t>> out;
    QHash<QString, std::size_t> index;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (!keys[i]) continue;  // unreadable: out of the comparison
        const auto it = index.constFind(*keys[i]);
        if (it != index.constEnd()) {
            out[*it].push_back(i);
        } else {
            index.insert(*keys[i], out.size());
            out.push_back({i});
        }
    }
    return out;
}

struct FullTask {
    std::size_t list, bucket, pos;  // pos: index into the quick bucket
};

// The progress of one size list through both passes: quick signatures arrive by position, and when
// quick_left reaches zero they become same_quick and full, two tables of the same shape.
struct ListState {
    std::vector<std::optional<QString>> quick;
    std::size_t quick_left = 0;
    // Quick buckets of two or more copies, each with the full signatures of its copies.
    std::vector<std::vector<std::size_t>> same_quick;
    std::vector<std::vector<std::optional<QString>>> full;
    std::size_t full_left = 0;
};

// Workers take quick tasks in order; the last quick signature of a list groups its copies and
// queues whole reads for those that still match. lists_left_ falls once per list, when nothing
// more of it is to be read, and zero ends the work. A list must hold at least one copy, since the
// count moves when a signature finishes.
class Compare {
public:
    Compare(const std::vector<std::vector<CopyPtr>>& lists, const Stop& stop) : lists_(lists), stop_(stop), state_(lists.size()) {
        for (std::size_t l = 0; l < lists.size(); ++l) {
            state_[l].quick.resize(lists[l].size());
            state_[l].quick_left = lists[l].size();
            for (std::size_t k = 0; k < lists[l].size(); ++k) quick_tasks_.emplace_back(l, k);
        }
        lists_left_ = lists.size();
    }

    // The stop callable is asked by one thread at a time; once it said stop, nobody asks again.
    bool stopped() {
        if (interrupted_) return true;
        // interrupt() takes mutex_ while stop_mutex_ is held, so stopped() must be called without
        // mutex_. The second look at the flag catches a stop given while this thread waited here.
        const std::lock_guard lock(stop_mutex_);
        if (interrupted_) return true;
        if (stop_ && stop_()) interrupt();
        return interrupted_;
    }

    void work() noexcept {
        try {
            std::unique_lock lock(mutex_);
            for (;;) {
                // Quick tasks may be used up while another thread's last quick signature still has
                // to queue whole reads, so an idle worker sleeps here instead of leaving.
                cv_.wait(lock, [&] {
                    return interrupted_ || lists_left_ == 0 || !full_tasks_.empty() || next_quick_ < quick_tasks_.size();
                });
                if (interrupted_ || lists_left_ == 0) return;
                // Whole signatures first: they complete the lists begun, so memory and the
                // exact sets follow the order of the search.
                if (!full_tasks_.empty()) {
                    const FullTask t = full_tasks_.front();
                    full_tasks_.pop_front();
                    lock.unlock();
                    std::optional<QString> sig = signature(t);
                    lock.lock();
                    // A stop can have cut this read short, and its empty signature must not be
                    // recorded as an unreadable file.
                    if (interrupted_) return;
                    finish_full(t, std::move(sig));
                } else {
                    const auto [l, k] = quick_tasks_[next_quick_++];
                    lock.unlock();
                    if (stopped()) return;
                    ++begun_;
                    std::optional<QString> sig = quick(*lists_[l][k]);
                    lock.lock();
                    finish_quick(l, k, std::move(sig));
                }
            }
        } catch (...) {
            {
                // The worker's own lock was released as the try block unwound, so mutex_ can be
                // taken again. The first exception is kept for result(), and the interrupt makes
                // the other threads give up.
                const std::lock_guard lock(mutex_);
                if (!error_) error_ = std::current_exception();
            }
            interrupt();
        }
    }

    // Waits for the end, reporting the quick signatures begun whenever the count moved.
    void wait(const std::function<void(int, int)>& progress) {
        const int total = int(quick_tasks_.size());
        int told = -1;
        const auto tell = [&] {
            const int now = begun_;
            if (!progress || now == told) return;
            told = now;
            progress(now, total);
        };
        std::unique_lock lock(mutex_);
        // Each 25 ms without an end is a chance to report. The lock is dropped around the callback
        // so that a slow one does not hold up the workers.
        while (!cv_.wait_for(lock, std::chrono::milliseconds(25), [&] { return interrupted_ || lists_left_ == 0; })) {
            lock.unlock();
            tell();
            lock.lock();
        }
        lock.unlock();
        if (!interrupted_) tell();
    }

    void cancel() { interrupt(); }

    std::optional<std::vector<std::vector<CopyPtr>>> result() {
        // Must run after the workers are joined, as nothing here is locked. The error goes first
        // because a failing worker also sets interrupted_, which would otherwise pass for a stop.
        if (error_) std::rethrow_exception(error_);
        if (interrupted_) return std::nullopt;
        std::vector<std::vector<CopyPtr>> sets;
        for (std::size_t l = 0; l < lists_.size(); ++l) {
            const ListState& s = state_[l];
            for (std::size_t b = 0; b < s.same_quick.size(); ++b)
                for (const std::vector<std::size_t>& same : buckets(s.full[b])) {
                    if (same.size() < 2) continue;
                    std::vector<CopyPtr>& set = sets.emplace_back();
                    // j counts inside the quick bucket: with bucket {1, 4} and equal whole
                    // signatures at 0 and 1, the set holds copies 1 and 4 of the list.
                    for (std::size_t j : same) set.push_back(lists_[l][s.same_quick[b][j]]);
                }
        }
        return sets;
    }

private:
    void interrupt() {
        {
            // Set under the mutex so that a thread between testing its wait condition and falling
            // asleep cannot miss the notice.
            const std::lock_guard lock(mutex_);
            interrupted_ = true;
        }
        cv_.notify_all();
    }

    static std::optional<QString> quick(const Copy& c) {
        try {
            return _quick_sig(c.path, c.size);
        } catch (const std::system_error& e) {
            qCInfo(lcDuplicates, "duplicates: cannot read %s: %s", qUtf8Printable(c.path), e.what());
            return std::nullopt;
        }
    }

    std::optional<QString> signature(const FullTask& t) {
        // Read without the lock: same_quick is complete before its tasks are queued and is not
        // changed afterwards.
        const Copy& c = *lists_[t.list][state_[t.list].same_quick[t.bucket][t.pos]];
        try {
            return _full_sig(c.path, [this] { return stopped(); });
        } catch (const InterruptedError&) {
            return std::nullopt;  // stopped() has set the flag
        } catch (const std::system_error& e) {
            qCInfo(lcDuplicates, "duplicates: cannot read %s: %s", qUtf8Printable(c.path), e.what());
            return std::nullopt;
        }
    }

    // Called with the lock held.
    void finish_quick(std::size_t l, std::size_t k, std::optional<QString> sig) {
        ListState& s = state_[l];
        s.quick[k] = std::move(sig);
        if (--s.quick_left > 0) return;
        // Quick signatures A, B, A, none, B leave same_quick as {{0, 2}, {1, 4}} and queue four
        // whole reads; a copy alone in its bucket has no twin and is dropped.
        for (std::vector<std::size_t>& same : buckets(s.quick))
            if (same.size() >= 2) s.same_quick.push_back(std::move(same));
        s.quick.clear();
        for (std::size_t b = 0; b < s.same_quick.size(); ++b) {
            s.full.emplace_back(s.same_quick[b].size());
            for (std::size_t j = 0; j < s.same_quick[b].size(); ++j) full_tasks_.push_back({l, b, j});
            s.full_left += s.same_quick[b].size();
        }
        // No pair left means the list is done without a whole read. The notice serves both
        // outcomes: new tasks for idle workers, or the end.
        if (s.full_left == 0) --lists_left_;
        cv_.notify_all();
    }

    void finish_full(const FullTask& t, std::optional<QString> sig) {
        ListState& s = state_[t.list];
        s.full[t.bucket][t.pos] = std::move(sig);
        if (--s.full_left == 0 && --lists_left_ == 0) cv_.notify_all();
    }

    const std::vector<std::vector<CopyPtr>>& lists_;
    const Stop& stop_;
    std::vector<ListState> state_;
    std::vector<std::pair<std::size_t, std::size_t>> quick_tasks_;
    std::size_t next_quick_ = 0;
    std::deque<FullTask> full_tasks_;
    std::size_t lists_left_ = 0;
    std::atomic<int> begun_{0};
    std::atomic<bool> interrupted_{false};
    std::exception_ptr error_;
    std::mutex mutex_, stop_mutex_;
    std::condition_variable cv_;
};

}  // namespace

int compare_threads() { return std::clamp(QThread::idealThreadCount(), 1, 16); }

std::optional<std::vector<std::vector<CopyPtr>>> exact_sets(const std::vector<std::vector<CopyPtr>>& size_lists,
                                                            const std::function<void(int, int)>& progress,
                                                            const Stop& stop, int threads) {
    if (size_lists.empty()) return std::vector<std::vector<CopyPtr>>{};
    Compare compare(size_lists, stop);
    if (threads <= 0) threads = compare_threads();
    std::vector<std::thread> pool;
    std::exception_ptr failed;
    try {
        pool.reserve(std::size_t(threads));
        // If a thread cannot be started, those already in the pool are cancelled and joined below;
        // destroying a joinable std::thread would end the program.
        for (int i = 0; i < threads; ++i) pool.emplace_back([&] { compare.work(); });
        compare.wait(progress);
    } catch (...) {
        // No thread may outlive the lists it reads.
        failed = std::current_exception();
        compare.cancel();
    }
    for (std::thread& t : pool) t.join();
    if (failed) std::rethrow_exception(failed);
    return compare.result();
}

}  // namespace quarlo::duplicates
