#pragma once
// Worker threads. Every background job starts through start_worker, so an exception that would
// end a thread is logged ("Uncaught in a thread") instead of ending the process. Workers are
// never joined: quitting ends the process wherever they are, except jobs that change files, which
// register a safe-stop callback and get a bounded chance to reach a safe point first.
#include <QString>
#include <chrono>
#include <cstddef>
#include <exception>
#include <functional>
#include <vector>

namespace quarlo::worker {

// Runs `job` on a new detached thread named `name`.
void start_worker(const QString& name, std::function<void()> job);

// Runs `job` and logs an escaping exception as "Uncaught in a thread"; what every worker runs.
void run_guarded(const std::function<void()>& job) noexcept;

// A file-changing job asks to be told when the program quits. The callback must ask the job to
// stop at its next safe point and wait at most `budget` for it; it answers whether the job stopped.
using SafeStop = std::function<bool(std::chrono::milliseconds budget)>;
int register_safe_stop(const QString& name, SafeStop stop);
void unregister_safe_stop(int id);

// Runs job(0) .. job(n - 1) on at most `threads` threads of its own and returns once every job
// has ended, so a bounded pool never outlives the request that made it. The exception of each
// job (null when it succeeded), by index.
std::vector<std::exception_ptr> run_bounded(int threads, std::size_t n, const std::function<void(std::size_t)>& job);

// Called by the quit sequence: gives every registered job a share of `total`. Never throws.
void stop_file_jobs(std::chrono::milliseconds total = std::chrono::milliseconds(5000));

}  // namespace quarlo::worker
