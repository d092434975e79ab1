#pragma once
// A tiny HTTP/1.1 server on the loopback address for tests of network code. It answers each
// request with the reply the test's handler builds, one connection at a time (or, when made
// concurrent, each connection on its own thread, so clients with worker pools can be tested; the
// handler must then be thread-safe), and stops itself when destroyed. Nothing here ever leaves
// 127.0.0.1.
#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace quarlo::test {

struct HttpRequestSeen {
    QString method;
    QString target;  // path and query as sent
    std::vector<std::pair<QString, QString>> headers;  // names in lower case
    QByteArray body;
    QString header(const QString& name) const;
};

struct HttpReply {
    int status = 200;
    std::vector<std::pair<QString, QString>> headers;
    QByteArray body;
    int delay_ms = 0;  // wait before answering (time-out tests)
    // The body sent in these pieces (after `body`), with a pause before each piece after the
    // first; Content-Length still announces the whole.
    std::vector<QByteArray> pieces{};
    int piece_delay_ms = 0;
    // Close the connection once this many body bytes went out (a cut mid-body); -1: never.
    qint64 cut_after = -1;
    // No Content-Length; `body` (or 64 KB of zeros) is sent again and again until the client
    // closes the connection or the server stops.
    bool endless = false;
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequestSeen&)>;
    explicit HttpServer(Handler handler, bool concurrent = false);
    ~HttpServer();
    int port() const { return port_; }
    QString url(const QString& path = QStringLiteral("/")) const;
    std::vector<HttpRequestSeen> requests() const;

private:
    void serve();
    void answer(int fd);  // reads one request, lets the handler build the reply, sends it
    void send_reply(int fd, const HttpReply& reply) const;
    bool pause(int fd, int ms) const;  // false when the server stops or the client leaves meanwhile
    Handler handler_;
    bool concurrent_ = false;
    std::vector<std::thread> connections_;
    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<HttpRequestSeen> seen_;
};

}  // namespace quarlo::test
