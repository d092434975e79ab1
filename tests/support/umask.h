#pragma once
// POSIX only: the tests of the rights of what the program makes.
#include <sys/stat.h>

namespace quarlo::test {

// The process's umask for the lifetime of the object, then the one before.
class ScopedUmask {
public:
    explicit ScopedUmask(mode_t mask) : before_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(before_); }
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

private:
    mode_t before_;
};

}  // namespace quarlo::test
