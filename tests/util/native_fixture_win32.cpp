#include "native_fixture.h"

#include "util/win32_text.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <stdexcept>

namespace native_fixture {

unsigned long own_pid() { return GetCurrentProcessId(); }

std::string read_and_close(int fd) {
    std::string out;
    char buf[4096];
    for (int n; (n = _read(fd, buf, sizeof buf)) > 0;) out.append(buf, std::size_t(n));
    _close(fd);
    return out;
}

int create_for_writing(const Path& path) {
    return _wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
}

void write_fd(int fd, const std::string& data) {
    if (_write(fd, data.data(), unsigned(data.size())) != int(data.size())) throw std::runtime_error("write failed");
}

void close_fd(int fd) { _close(fd); }

Path named_pipe(const Folder&) {
    static std::atomic<int> n{0};
    const std::wstring name =
        L"\\\\.\\pipe\\quarlo-native-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(n++);
    // The server end stays open (and unconnected) until the program ends.
    const HANDLE h = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE | PIPE_WAIT, 1, 4096, 4096, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
    return name;
}

std::string thread_name() {
    using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
    const auto get_description =
        reinterpret_cast<GetDescription>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
    wchar_t* name = nullptr;
    std::string out;
    if (get_description && SUCCEEDED(get_description(GetCurrentThread(), &name)) && name) {
        const int n = WideCharToMultiByte(CP_UTF8, 0, name, -1, nullptr, 0, nullptr, nullptr);
        out.resize(std::size_t(n > 1 ? n - 1 : 0));
        if (n > 1) WideCharToMultiByte(CP_UTF8, 0, name, -1, out.data(), n, nullptr, nullptr);
        LocalFree(name);
    }
    return out;
}

Path endless_device() { return L"NUL"; }

namespace {

void start_winsock() {
    static const int started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data);
    }();
    if (started != 0) throw std::runtime_error("WSAStartup failed");
}

int fill(sockaddr_storage& addr, const std::string& host, int port) {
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
    start_winsock();
    sockaddr_storage addr{};
    const int len = fill(addr, host, port);
    const SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
    BOOL one = TRUE;
    setsockopt(s, SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&one), sizeof one);
    const bool bound = bind(s, reinterpret_cast<sockaddr*>(&addr), len) == 0;
    closesocket(s);
    return bound;
}

std::intptr_t connect_to(const std::string& host, int port) {
    start_winsock();
    sockaddr_storage addr{};
    const int len = fill(addr, host, port);
    const SOCKET s = socket(addr.ss_family, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&addr), len) != 0)
        throw std::runtime_error("connect failed");
    return static_cast<std::intptr_t>(s);
}

void client_send(std::intptr_t client, const std::string& data) {
    if (send(static_cast<SOCKET>(client), data.data(), int(data.size()), 0) != int(data.size()))
        throw std::runtime_error("send failed");
}

std::string client_receive(std::intptr_t client, int max) {
    std::string buf(std::size_t(max), '\0');
    const int n = recv(static_cast<SOCKET>(client), buf.data(), max, 0);
    buf.resize(n > 0 ? std::size_t(n) : 0);
    return buf;
}

void client_close(std::intptr_t client) { closesocket(static_cast<SOCKET>(client)); }

}  // namespace native_fixture
