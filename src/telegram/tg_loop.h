#pragma once
// The Telegram thread: a thread with its own Qt event loop on which every coroutine of the
// Telegram source runs, and the things a coroutine can wait for there: a timer, a job on a worker
// thread, a notice from another coroutine, a free transfer slot.
#include "telegram/tg_task.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <coroutine>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <unordered_set>
#include <vector>

class QThread;

namespace quarlo::telegram {

namespace detail {
struct Root;
}

class Loop {
public:
    Loop();
    // Ends the thread. Tasks still waiting are freed without being resumed (their futures fail),
    // unless a worker job still runs: it writes into a waiting task, so then they are left.
    ~Loop();
    // Ends the thread now; nothing runs on the loop afterwards (posts are dropped). Jobs already
    // started on workers go on: wait for them with `wait_jobs`.
    void stop();
    Loop(const Loop&) = delete;
    Loop& operator=(const Loop&) = delete;

    // Runs `fn` on the loop's thread, after what is already queued. Any thread.
    void post(std::function<void()> fn);
    // Runs `fn` on the loop's thread after `ms` milliseconds. Loop thread only.
    void after(int ms, std::function<void()> fn);
    bool in_loop() const;
    // Waits until no worker job of the loop runs any more (at most `seconds`); true when none does.
    bool wait_jobs(double seconds);
    // Starts `task` on the loop and gives its future at once. Any thread.
    template <class T>
    Future<T> submit(std::function<Task<T>()> make);

    // Resumes the awaiting coroutine after `ms` milliseconds.
    auto sleep(int ms) {
        struct Awaiter {
            Loop& loop;
            int ms;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) { loop.after(ms, [h] { h.resume(); }); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this, ms};
    }

    // Runs `fn` on a worker thread of its own and resumes the awaiting coroutine on the loop with
    // its result (or its error). Name the job before the co_await: g++ 12 destroys a lambda (or
    // any aggregate) written inside a co_await expression twice.
    template <class F>
    auto on_worker(F fn) {
        using R = std::invoke_result_t<F&>;
        struct Awaiter {
            Loop& loop;
            F fn;
            std::optional<std::conditional_t<std::is_void_v<R>, bool, R>> value;
            std::exception_ptr error;
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) {
                loop.start_job([this, h] {
                    try {
                        if constexpr (std::is_void_v<R>) {
                            fn();
                            value.emplace(true);
                        } else {
                            value.emplace(fn());
                        }
                    } catch (...) {
                        error = std::current_exception();
                    }
                    loop.post([h] { h.resume(); });
                });
            }
            R await_resume() {
                if (error) std::rethrow_exception(error);
                if constexpr (!std::is_void_v<R>) return std::move(*value);
            }
        };
        return Awaiter{*this, std::move(fn), std::nullopt, nullptr};
    }

private:
    friend struct detail::Root;
    void start_job(std::function<void()> job);
    void free_waiting_tasks();

    // Shared with worker jobs, which may end after the loop: a post then goes nowhere.
    struct Shared {
        std::mutex mutex;
        std::condition_variable idle;
        bool alive = true;
        int jobs = 0;
        QObject* context = nullptr;
    };
    QThread* thread_ = nullptr;
    std::shared_ptr<Shared> shared_;
    // The submitted tasks that have not ended. Loop thread only, or once the thread has ended.
    std::unordered_set<void*> roots_;
};

namespace detail {

// The root of a submitted task: it starts at once and frees itself when it ends. Its loop knows
// it meanwhile, so the loop's end can free a task still waiting, and with it every task it awaits.
struct Root {
    struct promise_type {
        Loop& loop;
        template <class... Args>
        explicit promise_type(Loop& l, Args&...) : loop(l) {}
        ~promise_type() { loop.roots_.erase(std::coroutine_handle<promise_type>::from_promise(*this).address()); }
        Root get_return_object() {
            loop.roots_.insert(std::coroutine_handle<promise_type>::from_promise(*this).address());
            return {};
        }
        std::suspend_never initial_suspend() const noexcept { return {}; }
        std::suspend_never final_suspend() const noexcept { return {}; }
        void return_void() const noexcept {}
        void unhandled_exception() const noexcept {}
    };
};

// Fails the future of a task freed before it ended, so no one waits for it in vain.
template <class T>
struct Unfinished {
    FutureState<T>& state;
    ~Unfinished() {
        if (!state.ready()) state.set_error(std::make_exception_ptr(std::runtime_error("the Telegram thread ended first")));
    }
};

template <class T>
Root run_into(Loop&, Task<T> task, std::shared_ptr<FutureState<T>> state) {
    Unfinished<T> unfinished{*state};
    try {
        if constexpr (std::is_void_v<T>) {
            co_await task;
            state->set_value(true);
        } else {
            state->set_value(co_await task);
        }
    } catch (...) {
        state->set_error(std::current_exception());
    }
}

}  // namespace detail

template <class T>
Future<T> Loop::submit(std::function<Task<T>()> make) {
    auto state = std::make_shared<FutureState<T>>();
    post([this, make = std::move(make), state] {
        try {
            detail::run_into(*this, make(), state);
        } catch (...) {
            state->set_error(std::current_exception());
        }
    });
    return Future<T>(state);
}

// Starts `task` on the calling thread (which must be the loop's) and gives its future.
template <class T>
Future<T> start(Loop& loop, Task<T> task) {
    auto state = std::make_shared<FutureState<T>>();
    detail::run_into(loop, std::move(task), state);
    return Future<T>(state);
}

// Coroutines of the loop wait here until another one tells them something changed, or until
// their time is up. Loop thread only.
class Notifier {
public:
    explicit Notifier(Loop& loop) : loop_(loop) {}
    // Resumes with true at the next notify(), or with false after `ms` (no time limit when < 0).
    auto wait(int ms = -1) {
        struct Awaiter {
            Notifier& n;
            int ms;
            std::shared_ptr<Waiter> w = std::make_shared<Waiter>();
            bool await_ready() const noexcept { return false; }
            void await_suspend(std::coroutine_handle<> h) {
                w->h = h;
                n.waiters_.push_back(w);
                if (ms >= 0) {
                    n.loop_.after(ms, [w = w] {
                        if (w->done) return;
                        w->done = true;
                        w->h.resume();
                    });
                }
            }
            bool await_resume() const noexcept { return w->notified; }
        };
        return Awaiter{*this, ms};
    }
    void notify();

private:
    struct Waiter {
        std::coroutine_handle<> h;
        bool done = false;
        bool notified = false;
    };
    Loop& loop_;
    std::vector<std::shared_ptr<Waiter>> waiters_;
};

// A counting semaphore of the loop: at most `count` holders at a time, the others wait in order.
class Slots {
public:
    Slots(Loop& loop, int count) : loop_(loop), free_(count) {}
    auto acquire() {
        struct Awaiter {
            Slots& s;
            bool await_ready() const noexcept {
                if (s.free_ > 0) {
                    --s.free_;
                    return true;
                }
                return false;
            }
            void await_suspend(std::coroutine_handle<> h) { s.queue_.push_back(h); }
            void await_resume() const noexcept {}
        };
        return Awaiter{*this};
    }
    void release();
    int free_count() const { return free_; }

private:
    Loop& loop_;
    int free_;
    std::deque<std::coroutine_handle<>> queue_;
};

}  // namespace quarlo::telegram
