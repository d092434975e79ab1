#include "util/tcp.h"
#include "util/tcp_address.h"

#include "util/win32_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <map>
#include <mutex>

namespace quarlo::tcp {

namespace {

[[noreturn]] void fail(int err) { throw SocketError(win32_text::message(DWORD(err))); }

// Winsock is started once for the process and never stopped: sockets may be open until exit.
void start_winsock() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) fail(started);
}

SOCKET sock(Handle h) { return static_cast<SOCKET>(h); }

// What Winsock does not keep for a blocking call: its time-out (a blocked receive ignores it on
// some systems) and whether interrupt() ended its wait (a blocked accept does not wake on
// shutdown). The waits below check both, so no call blocks past either.
struct State {
    int timeout_ms = 0;  // 0: none
    bool interrupted = false;
};
std::mutex g_mutex;
std::map<Handle, State> g_states;

State state_of(Handle h) {
    std::lock_guard lock(g_mutex);
    const auto it = g_states.find(h);
    return it == g_states.end() ? State{} : it->second;
}

// Waits until `h` is ready for `events`, in short slices so that an interrupt is seen soon.
void wait_for(Handle h, short events, bool timed) {
    using Clock = std::chrono::steady_clock;
    const State first = state_of(h);
    const auto deadline = Clock::now() + std::chrono::milliseconds(first.timeout_ms);
    for (;;) {
        const State now = state_of(h);
        if (now.interrupted) throw SocketError("interrupted");
        int slice = 100;
        if (timed && first.timeout_ms > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0) throw SocketError("timed out");
            if (left < slice) slice = int(left);
        }
        WSAPOLLFD fd{};
        fd.fd = sock(h);
        fd.events = events;
        const int n = WSAPoll(&fd, 1, slice);
        if (n < 0) fail(WSAGetLastError());
        if (n > 0) return;  // ready, closed or failed: the call itself tells which
    }
}

}  // namespace

Handle listen_on(const std::string& host, int port, int backlog) {
    start_winsock();
    const BindAddress addr = bind_address(host, port);
    // Not inherited by programs this one starts.
    const SOCKET s = WSASocketW(addr.family, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) fail(WSAGetLastError());
    // On Windows SO_REUSEADDR would let another program bind the same port and take the
    // connections; the exclusive form refuses every second binder, and a port in TIME_WAIT
    // can still be taken again.
    BOOL one = TRUE;
    if (setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one) != 0 ||
        bind(s, addr.get(), addr.len) != 0 || listen(s, backlog) != 0) {
        const int err = WSAGetLastError();
        closesocket(s);
        fail(err);
    }
    return static_cast<Handle>(s);
}

Handle accept_on(Handle listener) {
    wait_for(listener, POLLRDNORM, false);
    const SOCKET s = accept(sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET) fail(WSAGetLastError());
    return static_cast<Handle>(s);
}

void set_timeouts(Handle h, int seconds) {
    const DWORD ms = DWORD(seconds) * 1000;
    {
        std::lock_guard lock(g_mutex);
        g_states[h].timeout_ms = int(ms);
    }
    if (setsockopt(sock(h), SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0 ||
        setsockopt(sock(h), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&ms), sizeof ms) != 0)
        fail(WSAGetLastError());
}

int receive_into(Handle h, char* data, int max) {
    wait_for(h, POLLRDNORM, true);
    const int n = recv(sock(h), data, max, 0);
    if (n >= 0) return n;
    const int err = WSAGetLastError();
    if (err == WSAETIMEDOUT || err == WSAEWOULDBLOCK) throw SocketError("timed out");
    fail(err);
}

void send_all(Handle h, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t chunk = size - done < 1u << 30 ? size - done : 1u << 30;
        wait_for(h, POLLWRNORM, true);
        const int n = send(sock(h), data + done, int(chunk), 0);
        if (n < 0) {
            const int err = WSAGetLastError();
            if (err == WSAETIMEDOUT || err == WSAEWOULDBLOCK) throw SocketError("timed out");
            fail(err);
        }
        done += std::size_t(n);
    }
}

void interrupt(Handle h) noexcept {
    try {
        std::lock_guard lock(g_mutex);
        g_states[h].interrupted = true;
    } catch (...) {
        // No memory for the mark: the shutdown below still ends a blocked receive.
    }
    shutdown(sock(h), SD_BOTH);
}

void close(Handle h) noexcept {
    if (h == INVALID) return;
    {
        // The system may give the number to the next socket: it starts with no marks.
        std::lock_guard lock(g_mutex);
        g_states.erase(h);
    }
    closesocket(sock(h));
}

}  // namespace quarlo::tcp
