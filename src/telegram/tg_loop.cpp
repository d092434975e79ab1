/*
 * Runs the coroutines of the Telegram source on one thread by queueing functions to a context
 * object that lives there. The shared mutex guards the alive flag and the job count, while roots
 * and waiters have no lock and belong to the loop's thread. Notifier and Slots resume coroutines
 * through post(), so a resumed one starts after what is already queued. Shutdown keeps an order:
 * stop the thread, free the waiting tasks, then delete the context and the thread.
 */
#include "telegram/tg_loop.h"

#include "telegram/tg_log.h"
#include "util/worker.h"

#include <QMetaObject>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace quarlo::telegram {

Loop::Loop() : thread_(new QThread), shared_(std::make_shared<Shared>()) {
    shared_->context = new QObject;
    thread_->setObjectName(QStringLiteral("telegram"));
    shared_->context->moveToThread(thread_);
    thread_->start();
}

Loop::~Loop() {
    stop();
    free_waiting_tasks();
    // The thread has ended, so nothing runs in the context object any more.
    delete shared_->context;
    delete thread_;
}

void Loop::stop() {
    {
        std::lock_guard hold(shared_->mutex);
        shared_->alive = false;
    }
    thread_->quit();
    thread_->wait();
}

void Loop::post(std::function<void()> fn) {
    // Held across the test and the queueing, so nothing is queued once stop() has cleared the
    // flag.
    std::lock_guard hold(shared_->mutex);
    if (!shared_->alive) return;
    QMetaObject::invokeMethod(shared_->context, std::move(fn), Qt::QueuedConnection);
}

void Loop::after(int ms, std::function<void()> fn) {
    QTimer::singleShot(ms < 0 ? 0 : ms, shared_->context, std::move(fn));
}

void Loop::free_waiting_tasks() {
    if (roots_.empty()) return;
    {
        std::lock_guard hold(shared_->mutex);
        if (shared_->jobs > 0) {
            qCWarning(lcTelegram, "telegram: %d waiting tasks were left, a worker job still runs", int(roots_.size()));
            return;
        }
    }
    // Each root's promise takes itself off the list as it goes: work on a copy.
    const std::unordered_set<void*> roots = std::move(roots_);
    roots_.clear();
    for (void* root : roots) std::coroutine_handle<>::from_address(root).destroy();
}

bool Loop::in_loop() const { return QThread::currentThread() == thread_; }

bool Loop::wait_jobs(double seconds) {
    std::unique_lock hold(shared_->mutex);
    return shared_->idle.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return shared_->jobs == 0; });
}

void Loop::start_job(std::function<void()> job) {
    {
        std::lock_guard hold(shared_->mutex);
        ++shared_->jobs;
    }
    worker::start_worker(QStringLiteral("telegram job"), [shared = shared_, job = std::move(job)] {
        job();
        std::lock_guard hold(shared->mutex);
        --shared->jobs;
        shared->idle.notify_all();
    });
}

void Notifier::notify() {
    std::vector<std::shared_ptr<Waiter>> now;
    now.swap(waiters_);
    for (auto& w : now) {
        // Its time ran out first and it was resumed then; a coroutine must not be resumed twice
        // for one wait.
        if (w->done) continue;
        w->done = true;
        w->notified = true;
        // Resumed from the loop, not from here: the one who notifies goes on undisturbed.
        loop_.post([w] { w->h.resume(); });
    }
}

void Slots::release() {
    if (queue_.empty()) {
        ++free_;
        return;
    }
    // The slot passes straight to the first in line and free_ stays 0, so a newcomer cannot take
    // it before the posted resume runs.
    const std::coroutine_handle<> next = queue_.front();
    queue_.pop_front();
    loop_.post([next] { next.resume(); });
}

}  // namespace quarlo::telegram
