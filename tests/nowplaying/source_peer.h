#pragma once
// The far end of a loopback connection to the receiver: a broadcasting source, a browser, an
// administration request; real sockets, as the receiver meets them.
#include <QByteArray>

namespace quarlo::test {

// A loopback port nobody listens on right now.
int free_port();

class Peer {
public:
    // Connects to 127.0.0.1:port, trying again for up to `wait_ms` while nobody listens there.
    explicit Peer(int port, int wait_ms = 0);
    ~Peer();
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool ok() const { return fd_ >= 0; }
    // Sends all of `b`; a short send is a test failure.
    bool send(const QByteArray& b);
    // Everything until the receiver closes (or 5 s pass).
    QByteArray read_all();
    // Up to `want` bytes, fewer if the receiver closes first (or 5 s pass).
    QByteArray read_some(int want);
    void close();

private:
    int fd_ = -1;
};

}  // namespace quarlo::test
