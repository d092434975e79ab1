#pragma once
// The TCP calls of the now-playing receiver in its own types, over the platform's sockets of
// util/tcp.h.
#include "util/tcp.h"

#include <QByteArray>
#include <QString>

namespace quarlo::netsock {

using tcp::Handle;
using tcp::INVALID;
using tcp::SocketError;

// A listening TCP socket on host (an IPv4 or IPv6 literal) and port that no other program can
// share (see tcp::listen_on). Throws SocketError; nothing stays open on failure.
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
