#include "duplicates/file_move.h"

#include "util/atomic_file.h"
#include "util/file_open.h"
#include "util/native_path.h"

#include <QFile>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

namespace quarlo::duplicates {
namespace {

using file_native::native_path;
using file_native::Outcome;

MoveError error_of(const file_native::Result& r, const QString& to) {
    if (r.outcome == Outcome::Exists) return MoveError{to, true};
    if (r.outcome == Outcome::OtherVolume) return MoveError{QStringLiteral("the target lies on another volume"), false, true};
    return MoveError{QString::fromStdString(r.error)};
}

// A pipe or a device would make the reader wait for a writer, or never end: only a regular file
// is opened.
bool open_regular(QFile& file, const QString& path) {
    const file_open::Opened opened = file_open::open_regular(path);
    if (opened.fd < 0) return false;
    if (file.open(opened.fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) return true;
    file_native::close_fd(opened.fd);
    return false;
}

}  // namespace

bool is_link(const QFileInfo& f) { return f.isSymLink() || f.isJunction(); }

bool regular_file(const QString& path) {
    const QFileInfo f(path);
    return !is_link(f) && f.isFile();
}

bool same_file(const QString& a, const QString& b) {
    std::error_code ec;
    return std::filesystem::equivalent(native_path(a), native_path(b), ec) && !ec;
}

bool same_bytes(const QString& a, const QString& b) {
    QFile x, y;
    if (!open_regular(x, a) || !open_regular(y, b) || x.size() != y.size()) return false;
    constexpr qint64 block = 1 << 20;
    for (;;) {
        const QByteArray bx = x.read(block);
        const QByteArray by = y.read(block);
        if (bx != by || x.error() != QFileDevice::NoError || y.error() != QFileDevice::NoError) return false;
        if (bx.isEmpty()) return true;
    }
}

QString part_path(const QString& to) { return to + QStringLiteral(".srvn-move.part"); }

bool entry_exists(const QString& path) { return file_native::entry_exists(native_path(path)); }

std::optional<MoveError> move_file(const QString& from, const QString& to, bool allow_copy) {
    if (entry_exists(to)) return MoveError{to, true};
    // Asked before anything opens it: the copy across volumes would wait for good on a pipe.
    if (!regular_file(from))
        return MoveError{QStringLiteral("%1 is not a regular file: it stays where it is").arg(from)};
    const QString parent = QFileInfo(to).path();
    if (!atomic_file::make_dirs(parent)) return MoveError{QStringLiteral("cannot create folder %1").arg(parent)};
    const file_native::Path f = native_path(from), t = native_path(to);
    file_native::Result r = file_native::rename_no_replace(f, t);
    if (r.ok()) return std::nullopt;
    if (r.outcome != Outcome::OtherVolume || !allow_copy) return error_of(r, to);
    const QString part = part_path(to);
    // Left by a kill in the middle of an earlier copy.
    if (QFileInfo(part).isFile()) QFile::remove(part);
    const file_native::Path tmp = native_path(part);
    if (!(r = file_native::copy_synced(f, tmp)).ok()) return error_of(r, part);
    // The song goes from its place only once a whole copy of it stands at the other.
    if (!same_bytes(from, part)) {
        QFile::remove(part);
        return MoveError{QStringLiteral("the copy at %1 did not match the song").arg(to)};
    }
    if (!(r = file_native::rename_no_replace(tmp, t)).ok()) {
        file_native::remove_file(tmp);
        return error_of(r, to);
    }
    if (!(r = file_native::remove_file(f)).ok()) {
        // The source stays: two copies are better than none. Take the copy back out.
        file_native::remove_file(t);
        return error_of(r, to);
    }
    return std::nullopt;
}

}  // namespace quarlo::duplicates
