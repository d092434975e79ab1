#include "util/tcp.h"
#include "util/tcp_address.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace quarlo::tcp {

namespace {

[[noreturn]] void fail(int err) { throw SocketError(std::strerror(err)); }

}  // namespace

Handle listen_on(const std::string& host, int port, int backlog) {
    const BindAddress addr = bind_address(host, port);
    const int fd = ::socket(addr.family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) fail(errno);
    // Here SO_REUSEADDR only lets a port in TIME_WAIT be taken again; a second listener on the
    // same port is still refused.
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd, addr.get(), socklen_t(addr.len)) != 0 || ::listen(fd, backlog) != 0) {
        const int err = errno;
        ::close(fd);
        fail(err);
    }
    return fd;
}

Handle accept_on(Handle listener) {
    for (;;) {
        const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != EINTR) fail(errno);
    }
}

void set_timeouts(Handle h, int seconds) {
    timeval tv{};
    tv.tv_sec = seconds;
    if (::setsockopt(int(h), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0 ||
        ::setsockopt(int(h), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) != 0)
        fail(errno);
}

int receive_into(Handle h, char* data, int max) {
    for (;;) {
        const ssize_t n = ::recv(int(h), data, std::size_t(max), 0);
        if (n >= 0) return int(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) throw SocketError("timed out");
        fail(errno);
    }
}

void send_all(Handle h, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::send(int(h), data + done, size - done, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) throw SocketError("timed out");
            fail(errno);
        }
        done += std::size_t(n);
    }
}

void interrupt(Handle h) noexcept { ::shutdown(int(h), SHUT_RDWR); }

void close(Handle h) noexcept {
    if (h != INVALID) ::close(int(h));
}

}  // namespace quarlo::tcp
