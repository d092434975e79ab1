#pragma once
// The few TCP calls the now-playing receiver makes, so that no other file includes the system's
// socket headers. This build speaks POSIX; a Winsock build replaces netsock.cpp only.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <stdexcept>

namespace quarlo::netsock {

// A socket call failed or timed out; what() is the system's text.
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Handle = std::intptr_t;
constexpr Handle INVALID = -1;

// A listening TCP socket on host (an IPv4 or IPv6 literal) and port, with SO_REUSEADDR.
// Throws SocketError; nothing stays open on failure.
Handle listen_on(const QString& host, int port, int backlog);
// Waits for a connection; throws SocketError when the wait fails (as after interrupt()).
Handle accept_on(Handle listener);
// Every later receive and send on `h` waits at most `seconds`.
void set_timeouts(Handle h, int seconds);
// Up to `max` bytes; empty when the peer closed. Throws SocketError (a time-out included).
QByteArray receive(Handle h, int max);
// The same into `data`, which holds at least `max` bytes; the count, 0 when the peer closed.
int receive_into(Handle h, char* data, int max);
void send_all(Handle h, const QByteArray& bytes);
// Wakes any thread blocked on `h` (a blocked accept or receive does not wake on close alone).
void interrupt(Handle h) noexcept;
void close(Handle h) noexcept;

}  // namespace quarlo::netsock
