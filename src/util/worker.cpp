#include "util/worker.h"

#include "util/log.h"
#include "util/thread_name.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

namespace quarlo::worker {
namespace {

struct Entry {
    QString name;
    SafeStop stop;
};
std::mutex g_mutex;
std::map<int, Entry> g_jobs;
int g_next = 1;

}  // namespace

void run_guarded(const std::function<void()>& job) noexcept {
    try {
        job();
    } catch (...) {
        try {
            log::error_current(lcQuarlo(), QStringLiteral("Uncaught in a thread"));
        } catch (...) {
        }
    }
}

void start_worker(const QString& name, std::function<void()> job) {
    std::thread t([name, job = std::move(job)]() {
        thread_name::set(name.toStdString());
        run_guarded(job);
    });
    t.detach();
}

std::vector<std::exception_ptr> run_bounded(int threads, std::size_t n, const std::function<void(std::size_t)>& job) {
    std::vector<std::exception_ptr> errors(n);
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next++; i < n; i = next++) {
            try {
                job(i);
            } catch (...) {
                errors[i] = std::current_exception();
            }
        }
    };
    const std::size_t extra = std::min<std::size_t>(n, std::size_t(std::max(threads, 1))) - (n > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(extra);
    for (std::size_t t = 0; t < extra; ++t) pool.emplace_back(drain);
    drain();  // the calling thread is one of the workers
    for (std::thread& t : pool) t.join();
    return errors;
}

int register_safe_stop(const QString& name, SafeStop stop) {
    std::lock_guard lock(g_mutex);
    const int id = g_next++;
    g_jobs.emplace(id, Entry{name, std::move(stop)});
    return id;
}

void unregister_safe_stop(int id) {
    std::lock_guard lock(g_mutex);
    g_jobs.erase(id);
}

void stop_file_jobs(std::chrono::milliseconds total) {
    std::map<int, Entry> jobs;
    {
        std::lock_guard lock(g_mutex);
        jobs = g_jobs;
    }
    const auto deadline = std::chrono::steady_clock::now() + total;
    for (auto& [id, job] : jobs) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() < 0) left = std::chrono::milliseconds(0);
        try {
            if (!job.stop(left)) qCWarning(lcQuarlo, "quit: %s did not reach a safe point", qUtf8Printable(job.name));
        } catch (...) {
            log::error_current(lcQuarlo(), QStringLiteral("quit: stopping %1").arg(job.name));
        }
    }
}

}  // namespace quarlo::worker
