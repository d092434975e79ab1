#include "util/worker.h"

#include "util/log.h"

#include <map>
#include <mutex>
#include <pthread.h>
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
        const QByteArray n = name.toUtf8().left(15);
        pthread_setname_np(pthread_self(), n.constData());
        run_guarded(job);
    });
    t.detach();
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
