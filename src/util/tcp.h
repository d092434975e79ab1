#pragma once
// The few TCP calls a listening service makes, in plain types (no Qt), so that no other file
// includes the system's socket headers and both platforms' forms run the same tests. One source
// per platform (tcp_posix.cpp, tcp_win32.cpp).
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace quarlo::tcp {

// A socket call failed or timed out; what() is the system's text ("timed out" for a time-out).
class SocketError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

using Handle = std::intptr_t;
constexpr Handle INVALID = -1;

// A listening TCP socket on host (an IPv4 or IPv6 literal) and port that no other socket can
// share while it is open; a port left waiting by an earlier run can be taken again. Throws
// SocketError; nothing stays open on failure.
Handle listen_on(const std::string& host, int port, int backlog);
// Waits for a connection; throws SocketError when the wait fails (as after interrupt()).
Handle accept_on(Handle listener);
// Every later receive and send on `h` waits at most `seconds`.
void set_timeouts(Handle h, int seconds);
// Up to `max` bytes into `data`; the count, 0 when the peer closed. Throws SocketError (a
// time-out included).
int receive_into(Handle h, char* data, int max);
void send_all(Handle h, const char* data, std::size_t size);
// Wakes any thread blocked on `h` (a blocked accept or receive does not wake on close alone).
void interrupt(Handle h) noexcept;
void close(Handle h) noexcept;

}  // namespace quarlo::tcp
