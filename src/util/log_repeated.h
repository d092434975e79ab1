#pragma once
// What keeps the log readable over a long set: a cap on the file's size, and a failure that
// comes back on every tick of a timer logged as news rather than as thousands of copies.
#include "util/log.h"

#include <QString>
#include <exception>
#include <mutex>

namespace quarlo::log {

// A log that would grow past this is moved to its name with ".1" appended (replacing the older
// one) and started anew, so the log never takes more than about twice this.
inline constexpr qint64 MAX_FILE_BYTES = 5 * 1024 * 1024;
// open_file with another cap (tests).
void open_file(const QString& path, qint64 max_bytes);

// A failure is logged whole once, then only when its description changes, and one INFO line
// tells when it is over. Safe to use from several threads.
class Repeated {
public:
    Repeated(const QLoggingCategory& category, QString topic);
    // Call inside a catch block.
    void failed_current();
    void failed(std::exception_ptr e);
    void ok();
    int repeats() const;  // failures not logged since the last logged one

private:
    const QLoggingCategory& category_;
    const QString topic_;
    mutable std::mutex mutex_;
    bool failing_ = false;
    QString last_;  // the description last logged
    int repeats_ = 0;
};

}  // namespace quarlo::log
