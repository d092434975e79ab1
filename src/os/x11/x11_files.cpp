// Files on a Linux desktop: the freedesktop.org trash as the Recycle Bin, the programs that hold a
// file open (from /proc), and showing a file selected in the desktop's file manager.
#include "os/x11/x11_sysutil.h"

#include "util/atomic_file.h"
#include "util/log.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {
QUARLO_LOGGER(lcWinutilFiles, "quarlo.winutil")
}

namespace quarlo {
namespace {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

bool lstat_of(const QString& path, struct stat& st) { return ::lstat(native(path).constData(), &st) == 0; }

QString errno_text(int e) { return QString::fromLocal8Bit(std::strerror(e)); }

// Why a trash attempt failed: the errno of the step that failed and words for the log.
struct TrashFailure {
    int code;
    QString reason;
};

QString home_trash() {
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty()) data = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(data) + QStringLiteral("/Trash");
}

// A trash folder with its "files" and "info" folders, created when missing (only for the
// trashes this user may create).
bool ready_trash(const QString& dir, bool create) {
    struct stat st {};
    if (!lstat_of(dir, st)) {
        // A missing ~/.local or ~/.local/share is made too: the owner's alone, whatever the umask.
        if (!create || !atomic_file::make_dirs(dir)) return false;
        if (!lstat_of(dir, st)) return false;
    }
    if (!S_ISDIR(st.st_mode)) return false;  // a link or a file in its place is not a trash
    for (const char* sub : {"/files", "/info"}) {
        const QString p = dir + QLatin1String(sub);
        struct stat s {};
        if (!lstat_of(p, s) && ::mkdir(native(p).constData(), 0700) != 0) return false;
        if (!lstat_of(p, s) || !S_ISDIR(s.st_mode)) return false;
    }
    return true;
}

// The device of a folder, or of its nearest existing parent.
dev_t device_of(QString dir) {
    struct stat st {};
    while (::stat(native(dir).constData(), &st) != 0) {
        const QString up = QFileInfo(dir).absolutePath();
        if (up == dir) return 0;
        dir = up;
    }
    return st.st_dev;
}

// The top folder of the file system that holds the folder `dir`: the last folder upwards on its
// device.
QString mount_top(QString dir, dev_t dev) {
    for (;;) {
        const QString up = QFileInfo(dir).absolutePath();
        struct stat st {};
        if (up == dir || ::stat(native(up).constData(), &st) != 0 || st.st_dev != dev) return dir;
        dir = up;
    }
}

// Where an entry of one device goes, and how its info file names it: the user's own trash when
// it lies on that device, else the device's shared ".Trash/<uid>" or own ".Trash-<uid>".
struct Bin {
    QString dir;  // empty: the device has no usable trash
    QString top;  // non-empty: the info file names the entry relative to this folder
};

Bin bin_for(const QString& folder, dev_t dev) {
    const QString home = home_trash();
    if (device_of(home) == dev) return ready_trash(home, true) ? Bin{home, {}} : Bin{};
    const QString top = mount_top(folder, dev);
    const QString uid = QString::number(::getuid());
    struct stat st {};
    // A shared trash counts only as a real folder with the sticky bit, never through a link.
    const QString shared = top + QStringLiteral("/.Trash");
    if (lstat_of(shared, st) && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
        ready_trash(shared + QLatin1Char('/') + uid, true))
        return {shared + QLatin1Char('/') + uid, top};
    const QString own = top + QStringLiteral("/.Trash-") + uid;
    if (ready_trash(own, true) && lstat_of(own, st) && st.st_dev == dev && st.st_uid == ::getuid()) return {own, top};
    return {};
}

QString encoded_path(const QString& path) {
    return QString::fromLatin1(QUrl::toPercentEncoding(path, "/"));
}

// Moves the entry into the bin; the info file is written first, as the trash's rules ask, and
// taken back when the move fails.
std::optional<TrashFailure> move_to_bin(const QString& path, const QString& abs, const Bin& bin) {
    const QFileInfo fi(abs);
    const QString stem = fi.fileName();
    QString name = stem, info;
    int fd = -1;
    for (int n = 1; n < 10000; ++n) {
        info = bin.dir + QStringLiteral("/info/") + name + QStringLiteral(".trashinfo");
        struct stat st {};
        if (!lstat_of(bin.dir + QStringLiteral("/files/") + name, st)) {
            fd = ::open(native(info).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (fd >= 0) break;
            if (errno != EEXIST) return TrashFailure{errno, errno_text(errno)};
        }
        name = stem + QLatin1Char('.') + QString::number(n + 1);
    }
    if (fd < 0) return TrashFailure{EEXIST, QStringLiteral("no free name in the trash")};
    const QString original = bin.top.isEmpty() ? abs : QDir(bin.top).relativeFilePath(abs);
    const QByteArray text = "[Trash Info]\nPath=" + encoded_path(original).toUtf8() + "\nDeletionDate=" +
                            QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toUtf8() + "\n";
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size() && ::fsync(fd) == 0;
    const int write_errno = errno;
    ::close(fd);
    if (!written) {
        QFile::remove(info);
        return TrashFailure{write_errno, errno_text(write_errno)};
    }
    if (::rename(native(path).constData(), native(bin.dir + QStringLiteral("/files/") + name).constData()) != 0) {
        const int e = errno;
        QFile::remove(info);
        return TrashFailure{e, errno_text(e)};
    }
    return std::nullopt;
}

// The first folder opener that exists, by absolute path; empty when none does.
QString usable_opener(const QStringList& openers) {
    for (const QString& program : openers)
        if (QFileInfo(program).isAbsolute() && QFileInfo(program).isExecutable()) return program;
    return {};
}

// The folder goes to the file manager as one argument: no command line is built from it, and an
// absolute path can never read as an option.
bool open_folder(const QString& opener, const QString& folder) { return QProcess::startDetached(opener, {folder}); }

// Asks the desktop's file manager, over the session bus, to show the file selected, without
// waiting for it; its folder is opened instead when the file manager refuses, is missing, or has
// not answered within `timeout_ms`. False when there is no bus to ask.
bool show_selected(const QString& file, const QString& folder, const QString& opener, int timeout_ms) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return false;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)} << QString();
    // The watcher reports once: an answer that comes after the limit is dropped unseen.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, timeout_ms));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, folder, opener] {
        watcher->deleteLater();
        if (!watcher->isError()) return;
        qCInfo(lcWinutilFiles, "no file manager selects the file (%s); its folder is opened",
               qUtf8Printable(watcher->error().name()));
        if (opener.isEmpty())
            qCWarning(lcWinutilFiles, "no file manager to show %s", qUtf8Printable(folder));
        else if (!open_folder(opener, folder))
            qCWarning(lcWinutilFiles, "cannot start %s to show %s", qUtf8Printable(opener), qUtf8Printable(folder));
    });
    return true;
}

}  // namespace

void X11SysUtil::reveal(const QString& path) {
    const QFileInfo info(path);
    // A folder that is not there would only make the file manager show an error, or another place.
    if (!info.exists()) throw std::runtime_error("nothing to show at " + path.toStdString());
    const QString folder = info.isDir() ? info.absoluteFilePath() : info.absolutePath();
    const QString opener = usable_opener(folder_openers);
    if (info.isFile() && show_selected(info.absoluteFilePath(), folder, opener, file_manager_timeout_ms)) return;
    if (opener.isEmpty()) throw std::runtime_error("no file manager to show " + folder.toStdString());
    if (!open_folder(opener, folder)) throw std::runtime_error("cannot start " + opener.toStdString());
}

bool X11SysUtil::make_shortcut(const QString& link, const QString& target) {
    // symlink never replaces an entry, a broken link included.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()) == 0) return true;
    const int err = errno;
    qCWarning(lcWinutilFiles, "shortcut failed (%s): %s", std::strerror(err), qUtf8Printable(link));
    return false;
}

bool X11SysUtil::trash(const QString& path) {
    const QString entry = QDir::cleanPath(path);  // "folder/" names the folder itself
    struct stat st {};
    std::optional<TrashFailure> failure;
    if (!lstat_of(entry, st)) {
        failure = TrashFailure{errno, errno_text(errno)};
    } else if (QFileInfo(entry).fileName().isEmpty() || entry == QDir::rootPath()) {
        failure = TrashFailure{EINVAL, errno_text(EINVAL)};
    } else {
        // The entry itself is moved (a link stays a link); the folders above it are resolved.
        const QString folder = QFileInfo(entry).absoluteDir().canonicalPath();
        const QString abs = folder + QLatin1Char('/') + QFileInfo(entry).fileName();
        const Bin bin = bin_for(folder, st.st_dev);
        if (bin.dir.isEmpty()) failure = TrashFailure{EXDEV, QStringLiteral("no trash folder on that drive")};
        else failure = move_to_bin(entry, abs, bin);
    }
    if (!failure && !lstat_of(entry, st)) return true;
    if (!failure) failure = TrashFailure{0, QStringLiteral("unknown")};  // reported moved, yet still there
    qCWarning(lcWinutilFiles, "trash failed (code %d, aborted %s, %s): %s", failure->code, "false",
              qUtf8Printable(failure->reason), qUtf8Printable(path));
    return false;
}

QStringList X11SysUtil::locked_by(const QString& path) {
    const QString target = QFileInfo(path).canonicalFilePath();
    QStringList names;
    if (target.isEmpty()) return names;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        if (pid.isEmpty() || !pid[0].isDigit()) continue;
        const QString fd_dir = QStringLiteral("/proc/") + pid + QStringLiteral("/fd");
        const QStringList fds = QDir(fd_dir).entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot);
        for (const QString& fd : fds)
            if (QFileInfo(fd_dir + QLatin1Char('/') + fd).symLinkTarget() == target) {
                names << process_image_name(QStringLiteral("/proc/") + pid);
                break;
            }
        if (names.size() == 10) break;
    }
    return names;
}

bool X11SysUtil::install_english_ocr() {
    qCInfo(lcWinutilFiles, "english ocr: nothing to install here; the recogniser's English model is a system package");
    return false;
}

bool X11SysUtil::start_detached(const QString& program, const QStringList& args) {
    return QProcess::startDetached(program, args);
}

}  // namespace quarlo
