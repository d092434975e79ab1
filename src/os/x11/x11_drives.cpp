#include "os/x11/x11_drives.h"

#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QStringList>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace {
QUARLO_LOGGER(lcWinutil, "quarlo.winutil")
}

namespace quarlo {
namespace {

struct Mount {
    QString device;
    QString point;
};

// Bytes with escapes of one byte each: a backslash, then `lead`, then `digits` digits in `base`
// ("\040" in /proc/self/mounts, "\x20" in /dev/disk/by-label).
QByteArray unescape(const QByteArray& s, const char* lead, int digits, int base) {
    const qsizetype skip = 1 + qsizetype(std::strlen(lead));
    QByteArray out;
    out.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + skip + digits <= s.size() && s.mid(i + 1, skip - 1) == lead) {
            bool ok = false;
            const int v = s.mid(i + skip, digits).toInt(&ok, base);
            if (ok) {
                out += char(v);
                i += skip + digits - 1;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

QString unescape_octal(const QByteArray& s) { return QFile::decodeName(unescape(s, "", 3, 8)); }

std::vector<Mount> read_mounts() {
    std::vector<Mount> out;
    QFile f(QStringLiteral("/proc/self/mounts"));
    if (!f.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.split(' ');
        if (parts.size() < 2) continue;
        out.push_back({unescape_octal(parts[0]), unescape_octal(parts[1])});
    }
    return out;
}

bool is_media_mount(const QString& point) {
    return point.startsWith(QStringLiteral("/media/")) || point.startsWith(QStringLiteral("/run/media/"));
}

QString with_separator(QString p) {
    if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
    return p;
}

QString without_separator(const QString& p) {
    QString s = p;
    while (s.size() > 1 && s.endsWith(QLatin1Char('/'))) s.chop(1);
    return s;
}

QString real_path(const QString& p) {
    char buf[PATH_MAX];
    if (!::realpath(QFile::encodeName(p).constData(), buf)) return {};
    return QFile::decodeName(buf);
}

// udev writes unsafe characters of a label as \xNN.
QString unescape_label(const QString& name) { return QString::fromUtf8(unescape(QFile::encodeName(name), "x", 2, 16)); }

double seconds(const struct statx_timestamp& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

FileStatus to_status(const struct statx& st) {
    FileStatus s;
    s.size = std::int64_t(st.stx_size);
    s.mtime = seconds(st.stx_mtime);
    s.ctime = seconds(st.stx_ctime);
    if (st.stx_mask & STATX_BTIME) s.birthtime = seconds(st.stx_btime);
    return s;
}

// A file name with every byte outside printable ASCII written as \xHH, for the log.
QString escaped_name(const char* name) {
    QString out;
    for (const char* p = name; *p; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 0x20 && c < 0x7F && c != '\\') out += QLatin1Char(char(c));
        else out += QStringLiteral("\\x") + QString::number(c, 16).toUpper().rightJustified(2, QLatin1Char('0'));
    }
    return out;
}

[[noreturn]] void fail(int err, const QString& what, const QString& path) {
    throw std::system_error(err, std::generic_category(), (what + QLatin1Char(' ') + path).toStdString());
}

}  // namespace

std::vector<Drive> X11Drives::drives() {
    std::vector<Drive> out;
    out.push_back({QStringLiteral("C:"), with_separator(QDir::homePath()), DriveKind::Fixed});
    QStringList media;
    for (const Mount& m : read_mounts())
        if (is_media_mount(m.point) && !media.contains(m.point)) media << m.point;
    media.sort();
    char letter = 'D';
    for (const QString& point : media) {
        if (letter > 'Z') break;
        out.push_back({QString(QLatin1Char(letter)) + QLatin1Char(':'), with_separator(point), DriveKind::Removable});
        ++letter;
    }
    return out;
}

bool X11Drives::is_subst(const QString&) { return false; }

QString X11Drives::volume_label(const QString& root) {
    // The device of the mount that holds the root (the longest mount point above it).
    const QString target = without_separator(root);
    QString device;
    qsizetype best = -1;
    for (const Mount& m : read_mounts()) {
        const QString point = without_separator(m.point);
        const bool above = target == point || point == QStringLiteral("/") ||
                           target.startsWith(point + QLatin1Char('/'));
        if (above && point.size() > best) {
            best = point.size();
            device = m.device;
        }
    }
    if (!device.startsWith(QLatin1Char('/'))) return {};
    const QString dev = real_path(device);
    if (dev.isEmpty()) return {};
    const QDir labels(QStringLiteral("/dev/disk/by-label"));
    for (const QString& name : labels.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot))
        if (real_path(labels.filePath(name)) == dev) return unescape_label(name);
    return {};
}

std::vector<FolderEntry> X11Drives::list_folder(const QString& path) {
    DIR* dir = ::opendir(QFile::encodeName(path).constData());
    if (!dir) fail(errno, QStringLiteral("cannot list"), path);
    std::vector<FolderEntry> out;
    QStringList unspellable;
    const int fd = ::dirfd(dir);
    errno = 0;
    while (const dirent* e = ::readdir(dir)) {
        const char* name = e->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        FolderEntry entry;
        entry.name = QFile::decodeName(name);
        // A name that is not valid UTF-8 has no text that leads back to the file: such a path
        // could be stored but never opened.
        if (entry.name.contains(QChar::ReplacementCharacter) && QFile::encodeName(entry.name) != QByteArray(name)) {
            unspellable << escaped_name(name);
            errno = 0;
            continue;
        }
        unsigned type = e->d_type;
        if (type != DT_DIR) {
            struct statx st;
            if (::statx(fd, name, AT_SYMLINK_NOFOLLOW | AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
                continue;  // gone or unreadable: this entry alone is dropped
            entry.status = to_status(st);
            if (S_ISDIR(st.stx_mode)) type = DT_DIR;
            else if (S_ISLNK(st.stx_mode)) type = DT_LNK;
        }
        entry.is_dir = type == DT_DIR;
        entry.is_link = type == DT_LNK;
        out.push_back(std::move(entry));
    }
    const int err = errno;
    ::closedir(dir);
    if (err != 0) fail(err, QStringLiteral("cannot list"), path);
    if (!unspellable.isEmpty())
        qCWarning(lcWinutil, "%s: left out %d names that are not valid UTF-8: %s", qUtf8Printable(path),
                  int(unspellable.size()), qUtf8Printable(unspellable.join(QStringLiteral(", "))));
    return out;
}

std::optional<FileStatus> X11Drives::status(const QString& path) {
    struct statx st;
    if (::statx(AT_FDCWD, QFile::encodeName(path).constData(), AT_STATX_DONT_SYNC, STATX_BASIC_STATS | STATX_BTIME, &st) != 0)
        return std::nullopt;
    return to_status(st);
}

QString X11Drives::documents_folder() {
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

std::optional<std::int64_t> X11Drives::free_bytes(const QString& root) {
    const QStorageInfo info(root);
    if (!info.isValid() || !info.isReady()) return std::nullopt;
    return info.bytesAvailable();
}

QString X11Drives::music_folder() { return QStandardPaths::writableLocation(QStandardPaths::MusicLocation); }

}  // namespace quarlo
