#pragma once
// Shared pieces of the online sources' tests: reading the requests a loopback service saw,
// building its answers, and recording signals emitted on worker threads.
#include "support/http_server.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <tuple>
#include <utility>
#include <vector>

namespace quarlo::test {

using Query = std::vector<std::pair<QString, QString>>;
using Json = nlohmann::json;

// The path of a request target and its query, form-decoded.
inline std::pair<QString, Query> split_request(const QString& target) {
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    Query query;
    if (q >= 0) {
        for (const QString& pair : target.mid(q + 1).split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const qsizetype eq = pair.indexOf(QLatin1Char('='));
            auto decode = [](QString s) { return QUrl::fromPercentEncoding(s.replace(QLatin1Char('+'), QLatin1Char(' ')).toLatin1()); };
            query.emplace_back(decode(pair.left(eq)), eq < 0 ? QString() : decode(pair.mid(eq + 1)));
        }
    }
    return {q < 0 ? target : target.left(q), query};
}

inline QString param(const Query& query, const QString& name) {
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return {};
}

inline HttpReply json_reply(const Json& body, int status = 200, std::vector<std::pair<QString, QString>> headers = {}) {
    headers.emplace_back(QStringLiteral("Content-Type"), QStringLiteral("application/json"));
    const std::string text = body.dump();
    return HttpReply{status, std::move(headers), QByteArray::fromStdString(text)};
}

// An address on the loopback interface where nothing listens.
QString closed_port_url();
// A port on the loopback interface that was free a moment ago.
int free_port();

// Collects the calls of a signal, from any thread, and waits for them.
template <class... Args>
class Recorder {
public:
    void add(Args... args) {
        std::lock_guard lock(mutex_);
        calls_.emplace_back(std::move(args)...);
        cv_.notify_all();
    }
    // Waits until at least `n` calls came; false when the time ran out.
    bool wait(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::unique_lock lock(mutex_);
        return cv_.wait_for(lock, timeout, [&] { return calls_.size() >= n; });
    }
    std::vector<std::tuple<Args...>> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return calls_.size();
    }

private:
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<std::tuple<Args...>> calls_;
};

// Records every emission of `signal` of `sender` directly on the emitting thread.
template <class Sender, class Base, class... Args>
void record(Sender* sender, void (Base::*signal)(Args...), Recorder<std::decay_t<Args>...>& into) {
    QObject::connect(sender, signal, [&into](Args... args) { into.add(std::decay_t<Args>(args)...); });
}

}  // namespace quarlo::test
