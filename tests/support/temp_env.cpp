/*
 * Changes process-wide state in constructors and undoes it in destructors, so nested ScopedEnv
 * objects for one variable must end in reverse order. LogCapture's sink and readers share a record
 * list under one mutex.
 */
#include "support/temp_env.h"

#include <cstdlib>

namespace quarlo::test {

ScopedEnv::ScopedEnv(const char* name, const QString& value) : name_(name) {
    if (qEnvironmentVariableIsSet(name)) old_ = qgetenv(name);
    qputenv(name, value.toUtf8());
}

ScopedEnv::~ScopedEnv() {
    // An unset variable is removed again, while one that was set but empty gets its empty value
    // back.
    if (old_) qputenv(name_.constData(), *old_);
    else qunsetenv(name_.constData());
}

LogCapture::LogCapture() {
    // Records reach sinks only through the program's message handler.
    log::install_handler();
    id_ = log::add_sink([state = state_](const log::Record& r) {
        std::lock_guard lock(state->mutex);
        state->records.push_back(r);
    });
}

LogCapture::~LogCapture() { log::remove_sink(id_); }

// Returns a copy made under the lock, so later records don't change it.
std::vector<log::Record> LogCapture::records() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

// An empty level counts records of all levels.
int LogCapture::count(const QString& prefix, const QString& level) const {
    std::lock_guard lock(state_->mutex);
    int n = 0;
    for (const auto& r : state_->records)
        if (r.message.startsWith(prefix) && (level.isEmpty() || r.level == level)) ++n;
    return n;
}

QStringList LogCapture::lines() const {
    std::lock_guard lock(state_->mutex);
    QStringList out;
    for (const auto& r : state_->records) out << log::format_line(r);
    return out;
}

}  // namespace quarlo::test
