#include "duplicates/file_move.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace quarlo::duplicates {
namespace {

QByteArray native(const QString& p) { return QFile::encodeName(p); }

QString error_text(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

// 0, or the errno of a rename that refuses to replace an existing target.
int rename_no_replace(const QByteArray& from, const QByteArray& to) {
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS) return err;
    // File systems without renameat2: a hard link never replaces either, and the source goes
    // only once the target holds the song.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    if (::unlink(from.constData()) != 0) {
        const int err = errno;
        ::unlink(to.constData());
        return err;
    }
    return 0;
}

// Copies data and times of `from` to a new file `tmp`, synced. 0 or errno.
int copy_to(const QByteArray& from, const QByteArray& tmp) {
    const int in = ::open(from.constData(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    struct stat st {};
    if (::fstat(in, &st) != 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
    const int out = ::open(tmp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777);
    if (out < 0) {
        const int err = errno;
        ::close(in);
        return err;
    }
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
        for (ssize_t put = 0; put < n;) {
            const ssize_t w = ::write(out, buf.data() + put, std::size_t(n - put));
            if (w < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            put += w;
        }
        if (err) break;
    }
    if (!err) {
        const struct timespec times[2] = {st.st_atim, st.st_mtim};
        ::futimens(out, times);
        if (::fsync(out) != 0) err = errno;
    }
    ::close(in);
    if (::close(out) != 0 && !err) err = errno;
    if (err) ::unlink(tmp.constData());
    return err;
}

// True when both files hold the same bytes.
bool same_bytes(const QString& a, const QString& b) {
    QFile x(a), y(b);
    if (!x.open(QIODevice::ReadOnly) || !y.open(QIODevice::ReadOnly) || x.size() != y.size()) return false;
    constexpr qint64 block = 1 << 20;
    for (;;) {
        const QByteArray bx = x.read(block);
        const QByteArray by = y.read(block);
        if (bx != by || x.error() != QFileDevice::NoError || y.error() != QFileDevice::NoError) return false;
        if (bx.isEmpty()) return true;
    }
}

}  // namespace

QString part_path(const QString& to) { return to + QStringLiteral(".srvn-move.part"); }

bool entry_exists(const QString& path) {
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

std::optional<MoveError> move_file(const QString& from, const QString& to, bool allow_copy) {
    if (entry_exists(to)) return MoveError{to, true};
    const QString parent = QFileInfo(to).path();
    if (!QDir().mkpath(parent)) return MoveError{QStringLiteral("cannot create folder %1").arg(parent)};
    const QByteArray f = native(from), t = native(to);
    int err = rename_no_replace(f, t);
    if (err == 0) return std::nullopt;
    if (err == EEXIST) return MoveError{to, true};
    if (err != EXDEV) return MoveError{error_text(err)};
    if (!allow_copy) return MoveError{error_text(err), false, true};
    const QString part = part_path(to);
    // Left by a kill in the middle of an earlier copy.
    if (QFileInfo(part).isFile()) QFile::remove(part);
    const QByteArray tmp = native(part);
    if ((err = copy_to(f, tmp)) != 0) return MoveError{error_text(err)};
    // The song goes from its place only once a whole copy of it stands at the other.
    if (!same_bytes(from, part)) {
        QFile::remove(part);
        return MoveError{QStringLiteral("the copy at %1 did not match the song").arg(to)};
    }
    if ((err = rename_no_replace(tmp, t)) != 0) {
        ::unlink(tmp.constData());
        return err == EEXIST ? MoveError{to, true} : MoveError{error_text(err)};
    }
    if (::unlink(f.constData()) != 0) {
        // The source stays: two copies are better than none. Take the copy back out.
        err = errno;
        ::unlink(t.constData());
        return MoveError{error_text(err)};
    }
    return std::nullopt;
}

}  // namespace quarlo::duplicates
