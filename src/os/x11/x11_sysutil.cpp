#include "os/x11/x11_sysutil.h"

#include "os/x11/x11_display.h"
#include "os/x11/secret_protector.h"
#include "util/atomic_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <cerrno>
#include <map>
#include <cstdio>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarlo {
namespace {

QString env_folder(const char* name) {
    const QString v = qEnvironmentVariable(name);
    return v.isEmpty() ? QString() : QDir::cleanPath(v);
}

QString config_home() {
    QString v = env_folder("XDG_CONFIG_HOME");
    return v.isEmpty() ? QDir::homePath() + QStringLiteral("/.config") : v;
}

QString instance_lock_path(const QString& name) {
    QString dir = env_folder("XDG_RUNTIME_DIR");
    if (dir.isEmpty() || !QFileInfo(dir).isDir()) {
        // Not the shared temporary folder: another user could create the mark there first, and
        // every start would then take itself for a second copy and quit.
        dir = env_folder("XDG_CACHE_HOME");
        if (dir.isEmpty()) dir = QDir::homePath() + QStringLiteral("/.cache");
        dir += QLatin1Char('/') + name;  // a folder of its own, so the cache folder keeps its rights
        atomic_file::make_private_dir(dir);
    }
    return dir + QLatin1Char('/') + name + QStringLiteral(".lock");
}

// Splits a command line joined by the Windows rules the program writes (elements with blanks
// in double quotes, separated by one space).
QStringList split_command_line(const QString& line) {
    QStringList out;
    QString cur;
    bool quoted = false, any = false;
    for (QChar c : line) {
        if (c == QLatin1Char('"')) {
            quoted = !quoted;
            any = true;
        } else if ((c == QLatin1Char(' ') || c == QLatin1Char('\t')) && !quoted) {
            if (any) out << cur;
            cur.clear();
            any = false;
        } else {
            cur += c;
            any = true;
        }
    }
    if (any) out << cur;
    return out;
}

// One argument of a desktop entry's Exec key, quoted by the desktop-entry rules.
QString exec_arg(QString arg) {
    arg.replace(QLatin1Char('%'), QStringLiteral("%%"));
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    bool needs = arg.isEmpty();
    for (QChar c : arg)
        if (reserved.contains(c)) needs = true;
    if (!needs) return arg;
    QString q;
    for (QChar c : arg) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\')) q += QLatin1Char('\\');
        q += c;
    }
    return QLatin1Char('"') + q + QLatin1Char('"');
}

// Escapes a value for a desktop entry file (its own layer under the Exec quoting).
QString desktop_value(const QString& v) {
    QString out;
    for (QChar c : v) {
        if (c == QLatin1Char('\\')) out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n')) out += QStringLiteral("\\n");
        else out += c;
    }
    return out;
}

QString desktop_unescape(const QString& v) {
    QString out;
    for (qsizetype i = 0; i < v.size(); ++i) {
        if (v[i] == QLatin1Char('\\') && i + 1 < v.size()) {
            const QChar n = v[++i];
            if (n == QLatin1Char('n')) out += QLatin1Char('\n');
            else if (n == QLatin1Char('t')) out += QLatin1Char('\t');
            else if (n == QLatin1Char('s')) out += QLatin1Char(' ');
            else if (n == QLatin1Char('r')) out += QLatin1Char('\r');
            else out += n;
        } else {
            out += v[i];
        }
    }
    return out;
}

const char* const kCommandKey = "X-DJSorvane-Command=";

int g_quit_pipe[2] = {-1, -1};

void on_quit_signal(int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(g_quit_pipe[1], &b, 1);
}

}  // namespace

X11SysUtil::X11SysUtil() : x_(std::make_unique<x11::State>()) {}

X11SysUtil::~X11SysUtil() {
    while (!x_->grabs.empty()) unregister_hotkey(x_->grabs.begin()->first);
    if (instance_fd_ >= 0) ::close(instance_fd_);
}

bool X11SysUtil::already_running(const QString& name) {
    const QString path = instance_lock_path(name);
    const QByteArray p = QFile::encodeName(path);
    const int fd = ::open(p.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        // A mark that exists but cannot be opened belongs to someone else: count it as taken.
        return QFileInfo::exists(path);
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return true;
    }
    if (instance_fd_ >= 0) ::close(instance_fd_);
    instance_fd_ = fd;  // held until the process ends; the kernel releases it even after a crash
    return false;
}

QString X11SysUtil::process_image_name(const QString& proc_dir) {
    QFile cmd(proc_dir + QStringLiteral("/cmdline"));
    if (cmd.open(QIODevice::ReadOnly)) {
        const QByteArray all = cmd.read(8192);
        const QByteArray argv0 = all.left(all.indexOf('\0') < 0 ? all.size() : all.indexOf('\0'));
        if (!argv0.isEmpty()) {
            const QString a = QString::fromUtf8(argv0);
            const qsizetype cut = std::max(a.lastIndexOf(QLatin1Char('/')), a.lastIndexOf(QLatin1Char('\\')));
            const QString base = a.mid(cut + 1);
            if (!base.isEmpty()) return base;
        }
    }
    QFile comm(proc_dir + QStringLiteral("/comm"));
    if (comm.open(QIODevice::ReadOnly)) return QString::fromUtf8(comm.readAll()).trimmed();
    return {};
}

bool X11SysUtil::process_running(const QString& name_prefix) {
    const QString prefix = name_prefix.toLower();
    QDir proc(QStringLiteral("/proc"));
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        if (e.isEmpty() || !e[0].isDigit()) continue;
        const QString image = process_image_name(QStringLiteral("/proc/") + e);
        if (!image.isEmpty() && image.toLower().startsWith(prefix)) return true;
    }
    return false;
}

QString X11SysUtil::process_program_file(qint64 pid, const QString& image) {
    const QString dir = QStringLiteral("/proc/") + QString::number(pid);
    // Wine maps the Windows program file into its process; its path names the real file.
    QFile maps(dir + QStringLiteral("/maps"));
    if (maps.open(QIODevice::ReadOnly)) {
        const QString wanted = image.toLower();
        // /proc files tell no size, so they are read to their end rather than tested for it.
        for (const QByteArray& raw : maps.readAll().split('\n')) {
            const QString line = QString::fromUtf8(raw).trimmed();
            const qsizetype slash = line.indexOf(QLatin1Char('/'));
            if (slash < 0) continue;
            const QString path = line.mid(slash);
            if (QFileInfo(path).fileName().toLower() == wanted) return path;
        }
    }
    return QFileInfo(dir + QStringLiteral("/exe")).symLinkTarget();
}

std::optional<QVersionNumber> X11SysUtil::traktor_version() {
    std::vector<winutil::TraktorVersions::Process> running;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& e : entries) {
        bool numeric = false;
        const qint64 pid = e.toLongLong(&numeric);
        if (numeric) running.push_back({pid, process_image_name(QStringLiteral("/proc/") + e)});
    }
    std::map<qint64, QString> images;
    for (const auto& p : running) images[p.pid] = p.image;
    return x_->traktor_versions.current(running, [&](qint64 pid) -> std::optional<QVersionNumber> {
        const QString file = process_program_file(pid, images[pid]);
        return file.isEmpty() ? std::nullopt : winutil::pe_file_version_of(file);
    });
}

QString X11SysUtil::home_folder() { return QDir::homePath(); }

QString X11SysUtil::local_app_data() {
    if (QString v = env_folder("LOCALAPPDATA"); !v.isEmpty()) return v;
    if (QString v = env_folder("XDG_DATA_HOME"); !v.isEmpty()) return v;
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString X11SysUtil::roaming_app_data() {
    if (QString v = env_folder("APPDATA"); !v.isEmpty()) return v;
    return config_home();
}

QString X11SysUtil::autostart_file(const QString& name) {
    QString slug;
    for (QChar c : name.toLower()) {
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c.isDigit()) slug += c;
        else if (!slug.endsWith(QLatin1Char('-'))) slug += QLatin1Char('-');
    }
    while (slug.endsWith(QLatin1Char('-'))) slug.chop(1);
    return config_home() + QStringLiteral("/autostart/") + slug + QStringLiteral(".desktop");
}

namespace {

// What runs at the DJ's login is the DJ's alone to change: the entry and the folders made for it
// are writable by their owner only, whatever the umask (others may still read them).
constexpr QFileDevice::Permissions OWNER_WRITES = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                                   QFileDevice::ReadOther;
// Creates the folders of `dir` that are missing, each with no more than the rights above (made
// so at once, never looser for a moment); folders that exist keep theirs.
bool make_owner_dirs(const QString& dir) {
    const QFileInfo info(dir);
    if (info.isDir()) return true;
    const QString parent = info.absolutePath();
    if (parent != info.absoluteFilePath() && !make_owner_dirs(parent)) return false;
    return ::mkdir(QFile::encodeName(info.absoluteFilePath()).constData(), 0755) == 0 || QFileInfo(dir).isDir();
}

}  // namespace

std::optional<QString> X11SysUtil::startup_entry(const QString& name) {
    QFile f(autostart_file(name));
    if (!f.exists()) return std::nullopt;
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + f.fileName().toStdString());
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String(kCommandKey))) return desktop_unescape(line.mid(qsizetype(strlen(kCommandKey))));
    return std::nullopt;
}

void X11SysUtil::set_startup_entry(const QString& name, const QString& command_line) {
    QStringList exec;
    for (const QString& a : split_command_line(command_line)) exec << exec_arg(a);
    const QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=") + desktop_value(name) +
                         QStringLiteral("\nExec=") + desktop_value(exec.join(QLatin1Char(' '))) +
                         QStringLiteral("\nX-GNOME-Autostart-enabled=true\nTerminal=false\n") + QLatin1String(kCommandKey) +
                         desktop_value(command_line) + QLatin1Char('\n');
    const QString file = autostart_file(name);
    const QString dir = QFileInfo(file).absolutePath();
    if (!make_owner_dirs(dir)) throw std::runtime_error("cannot create the folder " + dir.toStdString());
    atomic_file::Options options;
    options.permissions = OWNER_WRITES;
    atomic_file::write(file, text.toUtf8(), options);
}

bool X11SysUtil::remove_startup_entry(const QString& name) {
    QFile f(autostart_file(name));
    if (!f.exists()) return false;
    if (!f.remove()) throw std::runtime_error("cannot delete " + f.fileName().toStdString() + ": " + f.errorString().toStdString());
    return true;
}

QString X11SysUtil::own_executable() {
    if (QCoreApplication::instance()) return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

void X11SysUtil::prepare_app(QCoreApplication& app) {
    // A desktop session ends programs with SIGTERM: treat it like the tray's quit entry, so the
    // quit sequence runs and the log is flushed.
    if (g_quit_pipe[0] >= 0) return;
    if (::pipe2(g_quit_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    auto* notifier = new QSocketNotifier(g_quit_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
        char buf[16];
        while (::read(g_quit_pipe[0], buf, sizeof buf) > 0) {
        }
        QCoreApplication::quit();
    });
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

QString X11SysUtil::tray_place() const { return QStringLiteral("במגש המערכת"); }

std::unique_ptr<SysUtil> make_platform_sysutil() { return std::make_unique<X11SysUtil>(); }

std::shared_ptr<Protector> make_platform_protector(const QString& scope) { return SecretServiceProtector::make(scope); }

}  // namespace quarlo

namespace quarlo::os {

void last_resort_message(const QString& title, const QString& text) {
    // No toolkit-free message box exists on X11 desktops; standard error reaches the session log.
    const QByteArray out = (title + QStringLiteral(": ") + text + QLatin1Char('\n')).toUtf8();
    if (std::fwrite(out.constData(), 1, size_t(out.size()), stderr) != size_t(out.size()))
        throw std::runtime_error("standard error is not writable");
    std::fflush(stderr);
}

}  // namespace quarlo::os
