#pragma once
#include "util/log.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <mutex>
#include <optional>
#include <vector>

namespace quarlo::test {

// Sets an environment variable for the lifetime of the object, then restores it.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const QString& value);
    ~ScopedEnv();

private:
    QByteArray name_;
    std::optional<QByteArray> old_;
};

// Collects every log record written while it lives.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<log::Record> records() const;
    // Records whose message starts with `prefix`.
    int count(const QString& prefix, const QString& level = {}) const;
    QStringList lines() const;

private:
    int id_;
    mutable std::mutex mutex_;
    std::vector<log::Record> records_;
};

}  // namespace quarlo::test
