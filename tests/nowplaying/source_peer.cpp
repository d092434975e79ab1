/*
 * Plain blocking TCP sockets on loopback stand in for the far end of the receiver's connections. A
 * Peer connects in its constructor, and its reads and sends then use that one descriptor until the
 * destructor frees it. A failed connection leaves the descriptor at -1, so ok() has to be checked
 * before any traffic.
 */
#include "nowplaying/source_peer.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace quarlo::test {

namespace {

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

}  // namespace

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 makes the kernel choose an unused port, which getsockname then reads back.
    sockaddr_in a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

Peer::Peer(int port, int wait_ms) {
    const sockaddr_in a = loopback(port);
    QElapsedTimer t;
    t.start();
    for (;;) {
        // Each attempt gets a fresh socket, since one whose connect failed can't be relied on for
        // another.
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0) break;
        ::close(fd_);
        fd_ = -1;
        // Checked after the attempt, so a wait of 0 still tries once.
        if (t.elapsed() >= wait_ms) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    timeval tv{5, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

Peer::~Peer() {
    if (fd_ >= 0) ::close(fd_);
}

bool Peer::send(const QByteArray& b) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error result instead of a SIGPIPE
    // that would kill the test program.
    const ssize_t n = ::send(fd_, b.constData(), std::size_t(b.size()), MSG_NOSIGNAL);
    EXPECT_EQ(b.size(), n);
    return n == b.size();
}

QByteArray Peer::read_all() {
    QByteArray out;
    char buf[4096];
    ssize_t n;
    while ((n = ::recv(fd_, buf, sizeof buf, 0)) > 0) out.append(buf, n);
    return out;
}

QByteArray Peer::read_some(int want) {
    QByteArray out;
    char buf[4096];
    while (out.size() < want) {
        const ssize_t n = ::recv(fd_, buf, std::min<std::size_t>(sizeof buf, std::size_t(want - out.size())), 0);
        if (n <= 0) break;
        out.append(buf, n);
    }
    return out;
}

// Ends both directions but keeps the descriptor, so ok() stays true and the destructor still
// closes it.
void Peer::close() {
    ::shutdown(fd_, SHUT_RDWR);
}

}  // namespace quarlo::test
