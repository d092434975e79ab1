/*
 * Listens on a loopback port and plays scripted HTTP replies to whoever connects. The constructor
 * binds the socket and starts a thread in serve(), which hands each accepted connection to
 * answer(), on that thread or on one of its own. answer() reads one request, records it in seen_
 * under mutex_, then passes the handler's reply to send_reply() and closes the connection. The
 * atomic stop_ flag ends the accept loop, the pauses and endless replies, so the destructor can
 * join the threads.
 */
#include "support/http_server.h"

#include <QList>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace quarlo::test {

// Lowers only the name asked for, because answer() has already stored the names in lower case. The
// first of repeated headers wins, and an absent one gives an empty string.
QString HttpRequestSeen::header(const QString& name) const {
    for (const auto& [k, v] : headers)
        if (k == name.toLower()) return v;
    return {};
}

HttpServer::HttpServer(Handler handler, bool concurrent) : handler_(std::move(handler)), concurrent_(concurrent) {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listen_fd_ < 0) throw std::runtime_error("socket");
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, so servers can run side by side; getsockname()
    // below then reads which one it was.
    addr.sin_port = 0;
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd_, 8) != 0)
        throw std::runtime_error("bind/listen on loopback");
    socklen_t len = sizeof addr;
    ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpServer::~HttpServer() {
    // The order matters: the flag goes up first so that the loops end, and the accept thread is
    // joined before connections_ is walked, since that thread is the one that appends to it.
    stop_ = true;
    ::shutdown(listen_fd_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    for (std::thread& t : connections_) t.join();
    ::close(listen_fd_);
}

QString HttpServer::url(const QString& path) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(path);
}

std::vector<HttpRequestSeen> HttpServer::requests() const {
    std::lock_guard lock(mutex_);
    return seen_;
}

bool HttpServer::pause(int fd, int ms) const {
    // Waits in slices of 20 ms so that a stop is noticed soon. A pause of 50 ms takes three slices
    // (0, 20, 40), so about 60 ms.
    for (int waited = 0; waited < ms && !stop_; waited += 20) {
        // A client that gave up ends the pause at once, so the next request is not kept waiting.
        pollfd p{fd, POLLRDHUP, 0};
        if (::poll(&p, 1, 20) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR))) return false;
    }
    return !stop_;
}

void HttpServer::send_reply(int fd, const HttpReply& reply) const {
    auto send_all = [fd](const char* data, qsizetype n) {
        while (n > 0) {
            // send() may take only part of the data, hence the loop. MSG_NOSIGNAL turns a closed
            // connection into an error return; without it SIGPIPE could end the test process.
            const ssize_t sent = ::send(fd, data, size_t(n), MSG_NOSIGNAL);
            if (sent <= 0) return false;
            data += sent;
            n -= sent;
        }
        return true;
    };
    if (reply.delay_ms > 0 && !pause(fd, reply.delay_ms)) return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + " X\r\n";
    for (const auto& [k, v] : reply.headers) head += k.toUtf8() + ": " + v.toUtf8() + "\r\n";
    if (reply.endless) {
        head += "Connection: close\r\n\r\n";
        if (!send_all(head.constData(), head.size())) return;
        const QByteArray block = reply.body.isEmpty() ? QByteArray(65536, '\0') : reply.body;
        while (!stop_ && send_all(block.constData(), block.size())) {
        }
        return;
    }
    std::vector<QByteArray> pieces{reply.body};
    qint64 total = reply.body.size();
    for (const QByteArray& p : reply.pieces) {
        pieces.push_back(p);
        total += p.size();
    }
    head += "Content-Length: " + QByteArray::number(total) + "\r\nConnection: close\r\n\r\n";
    if (!send_all(head.constData(), head.size())) return;
    // The header has already announced the full total, so a cut leaves the client short. With two
    // pieces of 10 bytes and cut_after 12, Content-Length says 20, then 10 and 2 bytes go out and
    // the loop ends.
    qint64 left = reply.cut_after < 0 ? total : reply.cut_after;
    // An empty body still sits first in the list, so the pause waits for bytes really sent and not
    // for the index.
    bool sent_any = false;
    for (size_t i = 0; i < pieces.size() && left > 0; ++i) {
        if (sent_any && reply.piece_delay_ms > 0 && !pause(fd, reply.piece_delay_ms)) return;
        const qsizetype n = qsizetype(std::min<qint64>(left, pieces[i].size()));
        if (!send_all(pieces[i].constData(), n)) return;
        left -= n;
        sent_any = sent_any || n > 0;
    }
}

void HttpServer::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 100 ms limit brings the loop back to check stop_ even when nobody connects.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        if (concurrent_)
            connections_.emplace_back([this, fd] { answer(fd); });
        else
            answer(fd);
    }
}

// Reading ends when the request is complete, the client closes, or 2 seconds pass without data.
// Whatever arrived still reaches the handler; without a full header block the request is empty.
void HttpServer::answer(int fd) {
    QByteArray buf;
    char chunk[4096];
    qsizetype header_end = -1;
    qsizetype content_length = 0;
    for (int rounds = 0; rounds < 10000; ++rounds) {
        pollfd c{fd, POLLIN, 0};
        if (::poll(&c, 1, 2000) <= 0) break;
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        if (n <= 0) break;
        buf.append(chunk, n);
        if (header_end < 0) {
            header_end = buf.indexOf("\r\n\r\n");
            if (header_end >= 0) {
                const QByteArray lower = buf.left(header_end).toLower();
                const qsizetype at = lower.indexOf("content-length:");
                // 15 is the length of "content-length:". The block was cut before its final line
                // break, so a last header has no '\r' after it; the length then comes out negative
                // and mid() takes the rest.
                if (at >= 0) content_length = lower.mid(at + 15, lower.indexOf('\r', at) - at - 15).trimmed().toLongLong();
            }
        }
        // The 4 counts the blank line's "\r\n\r\n". With header_end 100 and a body of 20 bytes,
        // reading stops at 124.
        if (header_end >= 0 && buf.size() >= header_end + 4 + content_length) break;
    }
    HttpRequestSeen req;
    if (header_end >= 0) {
        const QList<QByteArray> lines = buf.left(header_end).split('\n');
        const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
        req.method = QString::fromLatin1(first.value(0));
        req.target = QString::fromLatin1(first.value(1));
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray l = lines[i].trimmed();
            const qsizetype colon = l.indexOf(':');
            if (colon > 0)
                req.headers.emplace_back(QString::fromLatin1(l.left(colon)).trimmed().toLower(),
                                         QString::fromUtf8(l.mid(colon + 1)).trimmed());
        }
        req.body = buf.mid(header_end + 4, content_length);
    }
    {
        // Recorded before the reply goes out, so a client that has its answer finds its request in
        // requests(). The lock is released before the handler runs.
        std::lock_guard lock(mutex_);
        seen_.push_back(req);
    }
    send_reply(fd, handler_(req));
    ::close(fd);
}

}  // namespace quarlo::test
