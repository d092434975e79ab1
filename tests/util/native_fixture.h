#pragma once
// What the shared tests of util's platform calls need that only the platform itself can make:
// one source per platform (native_fixture_posix.cpp, native_fixture_win32.cpp).
#include <cstdint>
#include <filesystem>
#include <string>

namespace native_fixture {

using Path = std::filesystem::path;

// A fresh empty folder of the test's own, removed with its contents when the object goes.
class Folder {
public:
    Folder();
    ~Folder();
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const Path& path() const { return path_; }
    Path operator/(const char* name) const { return path_ / name; }

private:
    Path path_;
};

// The test program's process number (native_fixture_<platform>.cpp).
unsigned long own_pid();

void write_file(const Path& path, const std::string& data);
std::string read_file(const Path& path);
// Everything behind an open C runtime descriptor, which is closed afterwards.
std::string read_and_close(int fd);
// A descriptor open for writing a new file, and its close.
int create_for_writing(const Path& path);
void write_fd(int fd, const std::string& data);
void close_fd(int fd);

// A named pipe with nobody writing to it, open for as long as the test program runs; and a
// device that never ends (/dev/zero, NUL).
Path named_pipe(const Folder& folder);
Path endless_device();

// Whether another socket that asks to share addresses (SO_REUSEADDR, with which a program could
// take a Windows port over) can bind host:port.
bool sharing_socket_binds(const std::string& host, int port);

// The calling thread's name as the system reports it (UTF-8).
std::string thread_name();

// A client connection to a listening socket on host:port, and what it says and hears.
std::intptr_t connect_to(const std::string& host, int port);
void client_send(std::intptr_t client, const std::string& data);
// Up to `max` bytes; empty when the other side closed.
std::string client_receive(std::intptr_t client, int max);
void client_close(std::intptr_t client);

}  // namespace native_fixture
