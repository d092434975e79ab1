#pragma once
// Coroutines of the Telegram thread: a Task is started by the one who awaits it and resumes its
// awaiter when it ends; a Future hands the outcome of a task to another thread. Everything a task
// waits for (an answer of Telegram, a timer, a job on a worker thread) resumes it on the Telegram
// thread's own event loop, so tasks share the source's state without locks and a waiting task
// never blocks another.
#include <condition_variable>
#include <chrono>
#include <coroutine>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace quarlo::telegram {

template <class T>
class Task;

namespace detail {

struct PromiseBase {
    std::coroutine_handle<> continuation;
    std::exception_ptr error;

    struct FinalAwaiter {
        bool await_ready() const noexcept { return false; }
        template <class P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> h) noexcept {
            const std::coroutine_handle<> next = h.promise().continuation;
            return next ? next : std::noop_coroutine();
        }
        void await_resume() const noexcept {}
    };

    std::suspend_always initial_suspend() const noexcept { return {}; }
    FinalAwaiter final_suspend() const noexcept { return {}; }
    void unhandled_exception() noexcept { error = std::current_exception(); }
};

template <class T>
struct Promise : PromiseBase {
    std::optional<T> value;
    Task<T> get_return_object();
    template <class U>
    void return_value(U&& v) {
        value.emplace(std::forward<U>(v));
    }
};

template <>
struct Promise<void> : PromiseBase {
    Task<void> get_return_object();
    void return_void() const noexcept {}
};

}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
public:
    using promise_type = detail::Promise<T>;
    using value_type = T;

    explicit Task(std::coroutine_handle<promise_type> h) : h_(h) {}
    Task(Task&& other) noexcept : h_(std::exchange(other.h_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            if (h_) h_.destroy();
            h_ = std::exchange(other.h_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() {
        if (h_) h_.destroy();
    }

    bool await_ready() const noexcept { return !h_ || h_.done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
        h_.promise().continuation = awaiting;
        return h_;
    }
    T await_resume() {
        auto& p = h_.promise();
        if (p.error) std::rethrow_exception(p.error);
        if constexpr (!std::is_void_v<T>) return std::move(*p.value);
    }

private:
    std::coroutine_handle<promise_type> h_;
};

namespace detail {
template <class T>
Task<T> Promise<T>::get_return_object() {
    return Task<T>(std::coroutine_handle<Promise<T>>::from_promise(*this));
}
inline Task<void> Promise<void>::get_return_object() {
    return Task<void>(std::coroutine_handle<Promise<void>>::from_promise(*this));
}
}  // namespace detail

// The outcome of a task for another thread: its value or its error, once it has ended.
template <class T>
class FutureState {
public:
    void set_value(std::conditional_t<std::is_void_v<T>, bool, T> v) {
        std::lock_guard hold(mutex_);
        if constexpr (!std::is_void_v<T>) value_.emplace(std::move(v));
        done_ = true;
        cv_.notify_all();
    }
    void set_error(std::exception_ptr e) {
        std::lock_guard hold(mutex_);
        error_ = std::move(e);
        done_ = true;
        cv_.notify_all();
    }
    bool ready() const {
        std::lock_guard hold(mutex_);
        return done_;
    }
    // Waits at most `seconds` (none: without limit); true once the task has ended.
    bool wait_for(std::optional<double> seconds) const {
        std::unique_lock hold(mutex_);
        if (!seconds) {
            cv_.wait(hold, [this] { return done_; });
            return true;
        }
        return cv_.wait_for(hold, std::chrono::duration<double>(std::max(0.0, *seconds)), [this] { return done_; });
    }
    T get() {
        std::lock_guard hold(mutex_);
        if (error_) std::rethrow_exception(error_);
        if constexpr (!std::is_void_v<T>) return *value_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable cv_;
    bool done_ = false;
    std::exception_ptr error_;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value_;
};

template <class T>
class Future {
public:
    Future() = default;
    explicit Future(std::shared_ptr<FutureState<T>> s) : s_(std::move(s)) {}
    bool valid() const { return bool(s_); }
    bool ready() const { return s_ && s_->ready(); }
    bool wait_for(double seconds) const { return s_->wait_for(seconds); }
    void wait() const { s_->wait_for(std::nullopt); }
    // The task's value; its error is thrown again here. Call once it is ready.
    T get() const { return s_->get(); }

private:
    std::shared_ptr<FutureState<T>> s_;
};

}  // namespace quarlo::telegram
