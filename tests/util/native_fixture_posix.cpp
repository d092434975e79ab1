#include "native_fixture.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/stat.h>
#include <pthread.h>
#include <unistd.h>


namespace native_fixture {

unsigned long own_pid() { return ::getpid(); }

std::string read_and_close(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    ::close(fd);
    return out;
}

int create_for_writing(const Path& path) { return ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600); }

void write_fd(int fd, const std::string& data) {
    if (::write(fd, data.data(), data.size()) != ssize_t(data.size())) throw std::runtime_error("write failed");
}

void close_fd(int fd) { ::close(fd); }

Path named_pipe(const Folder& folder) {
    const Path p = folder / "pipe.mp3";
    if (::mkfifo(p.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    return p;
}

std::string thread_name() {
    char name[64] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

Path endless_device() { return "/dev/zero"; }

namespace {

socklen_t fill(sockaddr_storage& addr, const std::string& host, int port) {
    if (host.find(':') != std::string::npos) {
        auto* a = reinterpret_cast<sockaddr_in6*>(&addr);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(std::uint16_t(port));
        inet_pton(AF_INET6, host.c_str(), &a->sin6_addr);
        return sizeof *a;
    }
    auto* a = reinterpret_cast<sockaddr_in*>(&addr);
    a->sin_family = AF_INET;
    a->sin_port = htons(std::uint16_t(port));
    inet_pton(AF_INET, host.c_str(), &a->sin_addr);
    return sizeof *a;
}

}  // namespace

bool sharing_socket_binds(const std::string& host, int port) {
    sockaddr_storage addr{};
    const socklen_t len = fill(addr, host, port);
    const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    ::close(fd);
    return bound;
}

std::intptr_t connect_to(const std::string& host, int port) {
    sockaddr_storage addr{};
    const socklen_t len = fill(addr, host, port);
    const int fd = ::socket(addr.ss_family, SOCK_STREAM, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) throw std::runtime_error("connect failed");
    return fd;
}

void client_send(std::intptr_t client, const std::string& data) {
    if (::send(int(client), data.data(), data.size(), MSG_NOSIGNAL) != ssize_t(data.size())) throw std::runtime_error("send failed");
}

std::string client_receive(std::intptr_t client, int max) {
    std::string buf(std::size_t(max), '\0');
    const ssize_t n = ::recv(int(client), buf.data(), buf.size(), 0);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
}

void client_close(std::intptr_t client) { ::close(int(client)); }

}  // namespace native_fixture
