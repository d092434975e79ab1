#include "util/file_native.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarlo::file_native {
namespace {

Refusal refusal_of(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP ? Refusal::Missing : Refusal::Unreadable; }

Result failed(int err) {
    if (err == EEXIST) return {Outcome::Exists, {}};
    if (err == EXDEV) return {Outcome::OtherVolume, {}};
    return {Outcome::Failed, std::strerror(err)};
}

// 0 or errno: all of `n` bytes written.
int write_all(int fd, const char* data, std::size_t n) {
    for (std::size_t put = 0; put < n;) {
        const ssize_t w = ::write(fd, data + put, n - put);
        if (w < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        put += std::size_t(w);
    }
    return 0;
}

}  // namespace

Opened open_regular(const Path& path) {
    const char* name = path.c_str();
    // Asked first so that a device is never opened: opening some has effects of its own.
    struct stat st;
    if (::stat(name, &st) != 0) return {-1, refusal_of(errno)};
    if (!S_ISREG(st.st_mode)) return {-1, Refusal::NotRegular};
    // The name may have been replaced since: opening without waiting and asking the open file
    // again leaves no gap.
    const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {-1, refusal_of(errno)};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {-1, Refusal::NotRegular};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {fd, Refusal::None};
}

std::FILE* open_append(const Path& path) {
    const char* name = path.c_str();
    // Made exclusively when missing, so that only a file this call made gets its rights; a file
    // that is there is opened as it is, its rights kept. A file removed in between is made anew.
    for (int attempt = 0; attempt < 4; ++attempt) {
        int fd = ::open(name, O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, PRIVATE_MODE);
        // The umask may have taken the owner's own rights (0222 leaves none to write with at the
        // next start); a file system that keeps no rights (a FAT stick) refuses, and has none.
        if (fd >= 0) (void)::fchmod(fd, PRIVATE_MODE);
        else if (errno == EEXIST) fd = ::open(name, O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            if (errno == ENOENT || errno == EINTR) continue;
            return nullptr;
        }
        std::FILE* f = ::fdopen(fd, "ab");
        if (!f) ::close(fd);
        return f;
    }
    return nullptr;
}

bool sync_fd(int fd) { return fd >= 0 && ::fsync(fd) == 0; }

void sync_folder(const Path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

Result rename_no_replace(const Path& from, const Path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return failed(err);
    // File systems without renameat2: a hard link never replaces either, and the source goes
    // only once the target holds the file.
    if (::link(from.c_str(), to.c_str()) != 0) return failed(errno);
    if (::unlink(from.c_str()) != 0) {
        const int unlink_err = errno;
        ::unlink(to.c_str());
        return failed(unlink_err);
    }
    return {};
}

Result copy_synced(const Path& from, const Path& to) {
    const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return failed(errno);
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return failed(err);
    }
    const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return failed(err);
    }
    // The copy takes the file's own rights, not what the umask leaves of them; a file system
    // that keeps no rights (a FAT stick) refuses, and has none to give.
    (void)::fchmod(out, st.st_mode & 0777);
    std::vector<char> buf(1 << 20);
    int err = 0;
    for (;;) {
        const ssize_t n = ::read(in, buf.data(), buf.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (n == 0) break;
        if ((err = write_all(out, buf.data(), std::size_t(n))) != 0) break;
    }
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (::fsync(out) != 0) err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) {
        ::unlink(to.c_str());
        return failed(err);
    }
    return {};
}

Result remove_file(const Path& path) {
    if (::unlink(path.c_str()) != 0) return failed(errno);
    return {};
}

bool entry_exists(const Path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

Created create_fresh(const Path& path, int mode) {
    const char* name = path.c_str();
    // Removing and then creating exclusively is raced only by a process that may write in the
    // folder; it makes the open fail, never follow, so a few tries settle it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        struct stat st {};
        if (::lstat(name, &st) == 0) {
            if (S_ISDIR(st.st_mode)) return {-1, failed(EISDIR)};
            if (::unlink(name) != 0 && errno != ENOENT) return {-1, failed(errno)};
        }
        const mode_t asked = mode_t(mode) & 07777;
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, asked);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR) continue;
            return {-1, failed(errno)};
        }
        // The umask only ever took rights away, so the file was never looser than asked. A file
        // system that keeps no rights (a FAT stick) refuses, and has none to give.
        (void)::fchmod(fd, asked);
        return {fd, {}};
    }
    return {-1, {Outcome::Failed, std::strerror(EEXIST)}};
}

Result create_empty(const Path& path, int mode) {
    const mode_t asked = mode_t(mode) & 07777;
    int fd;
    do fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, asked);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return failed(errno);
    // As in create_fresh: never looser than asked meanwhile, exactly as asked afterwards.
    (void)::fchmod(fd, asked);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(path.c_str());
        return failed(err);
    }
    return {};
}

bool close_fd(int fd) { return ::close(fd) == 0; }

Result make_dirs(const Path& given, int mode) {
    Path path = given.lexically_normal();
    if (path.has_relative_path() && !path.has_filename()) path = path.parent_path();  // "a/b/" is "a/b"
    // The missing folders, the deepest first; links among the folders that exist are followed.
    std::vector<Path> missing;
    for (Path p = path; !p.empty();) {
        struct stat st {};
        if (::stat(p.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode)) return failed(ENOTDIR);
            break;
        }
        if (errno != ENOENT) return failed(errno);
        missing.push_back(p);
        const Path up = p.parent_path();
        if (up == p) break;
        p = up;
    }
    const mode_t asked = mode_t(mode) & 07777;
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        const char* name = it->c_str();
        if (::mkdir(name, asked) != 0) {
            const int err = errno;
            struct stat st {};
            if (err == EEXIST && ::stat(name, &st) == 0 && S_ISDIR(st.st_mode)) continue;  // not ours to change
            return failed(err);
        }
        // The umask may have taken rights the owner needs (0222 leaves no way in to write); the
        // folder itself, never a link put in its place, gets exactly the rights asked for. A file
        // system that keeps no rights (a FAT stick) refuses, and has none to give.
        const int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) {
            (void)::fchmod(fd, asked);
            ::close(fd);
            continue;
        }
        // Left with no right to read: the name, asked again without following it, still holds
        // the folder just made.
        struct stat st {};
        if (errno == EACCES && ::lstat(name, &st) == 0 && S_ISDIR(st.st_mode)) (void)::chmod(name, asked);
    }
    return {};
}

}  // namespace quarlo::file_native
