#pragma once
// The address a listening socket binds to, built the same way on every system: a host with a
// colon is IPv6, any other an IPv4 address; a name is refused (nothing is looked up).
#include "util/tcp.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstdint>
#include <string>

namespace quarlo::tcp {

struct BindAddress {
    sockaddr_storage addr{};
    int len = 0;
    int family = AF_INET;
    const sockaddr* get() const { return reinterpret_cast<const sockaddr*>(&addr); }
};

inline BindAddress bind_address(const std::string& host, int port) {
    BindAddress out;
    if (host.find(':') != std::string::npos) {
        out.family = AF_INET6;
        auto* a = reinterpret_cast<sockaddr_in6*>(&out.addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(std::uint16_t(port));
        if (inet_pton(AF_INET6, host.c_str(), &a->sin6_addr) != 1) throw SocketError("bad address " + host);
        out.len = int(sizeof(sockaddr_in6));
    } else {
        auto* a = reinterpret_cast<sockaddr_in*>(&out.addr);
        a->sin_family = AF_INET;
        a->sin_port = htons(std::uint16_t(port));
        if (inet_pton(AF_INET, host.c_str(), &a->sin_addr) != 1) throw SocketError("bad address " + host);
        out.len = int(sizeof(sockaddr_in));
    }
    return out;
}

}  // namespace quarlo::tcp
