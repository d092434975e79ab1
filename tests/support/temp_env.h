#pragma once
#include "util/log.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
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
    // Shared with the sink: a record logged on another thread can still be on its way to the sink
    // after the capture has removed it.
    struct State {
        std::mutex mutex;
        std::vector<log::Record> records;
    };
    int id_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

}  // namespace quarlo::test
