// Processes on Linux: /proc and /sys for the figures, the X server for the windows.
#include "os/x11/x11_processes.h"

#include "os/x11/x11_display.h"
#include "os/x11/x11_sysutil.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <climits>
#include <csignal>
#include <unistd.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace quarlo {
namespace {

// /proc files tell no size, so they are read to their end (bounded) rather than tested for it.
QByteArray read_small(const QString& path, qint64 limit = 65536) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    // A file that cannot be opened reads as empty text, which the parsers below turn into "no
    // value"; a process that ends between two reads therefore needs no handling of its own.
    return f.read(limit);
}

// With the usual 100 ticks per second one tick is 100,000 units, so 250 ticks become 25,000,000,
// that is 2.5 s. The lower bound of 1 keeps a failing sysconf, which returns -1, from ending in a
// division by zero or a huge unsigned divisor.
std::uint64_t ticks_to_100ns(std::uint64_t ticks) {
    static const long hz = std::max(1L, ::sysconf(_SC_CLK_TCK));
    return ticks * (10000000ULL / std::uint64_t(hz));
}

// The value after "<name>:" on a line of a /proc status-like text, as its first number.
std::optional<std::uint64_t> field_number(const QByteArray& text, const QByteArray& name) {
    for (const QByteArray& line : text.split('\n')) {
        // The colon belongs to the match, so a name that is merely the start of a longer one is
        // passed over. "MemTotal:   16384 kB" leaves "16384 kB" after the blanks are folded, and
        // its first part is the number.
        if (!line.startsWith(name + ':')) continue;
        const QList<QByteArray> parts = line.mid(name.size() + 1).simplified().split(' ');
        bool ok = false;
        const std::uint64_t v = parts.value(0).toULongLong(&ok);
        if (ok) return v;
        // The first line with the name decides: if its value is not a number the search ends
        // there.
        return std::nullopt;
    }
    return std::nullopt;
}

// What runs the desktop itself: the X servers, window managers, desktop shells, session
// managers and the sound servers. Closing any of them ends or silences the set.
const QSet<QString>& desktop_names() {
    // Entries must be in lower case, because platform_protected lowers the process name before it
    // looks here.
    static const QSet<QString> names{
        QStringLiteral("x"),           QStringLiteral("xorg"),           QStringLiteral("xvfb"),
        QStringLiteral("xwayland"),    QStringLiteral("xephyr"),         QStringLiteral("xnest"),
        QStringLiteral("xvnc"),        QStringLiteral("mutter"),         QStringLiteral("kwin"),
        QStringLiteral("kwin_x11"),    QStringLiteral("kwin_wayland"),   QStringLiteral("xfwm4"),
        QStringLiteral("openbox"),     QStringLiteral("metacity"),       QStringLiteral("marco"),
        QStringLiteral("muffin"),      QStringLiteral("compiz"),         QStringLiteral("i3"),
        QStringLiteral("sway"),        QStringLiteral("fluxbox"),        QStringLiteral("awesome"),
        QStringLiteral("xmonad"),      QStringLiteral("icewm"),          QStringLiteral("fvwm"),
        QStringLiteral("twm"),         QStringLiteral("bspwm"),          QStringLiteral("herbstluftwm"),
        QStringLiteral("enlightenment"), QStringLiteral("weston"),       QStringLiteral("gnome-shell"),
        QStringLiteral("plasmashell"), QStringLiteral("cinnamon"),       QStringLiteral("xfce4-panel"),
        QStringLiteral("xfdesktop"),   QStringLiteral("xfce4-session"),  QStringLiteral("lxpanel"),
        QStringLiteral("lxsession"),   QStringLiteral("lxqt-panel"),     QStringLiteral("mate-panel"),
        QStringLiteral("mate-session"), QStringLiteral("gnome-session-binary"), QStringLiteral("ksmserver"),
        QStringLiteral("nautilus"),    QStringLiteral("nemo"),           QStringLiteral("caja"),
        QStringLiteral("thunar"),      QStringLiteral("dolphin"),        QStringLiteral("pcmanfm"),
        QStringLiteral("pcmanfm-qt"),  QStringLiteral("dbus-daemon"),    QStringLiteral("dbus-broker"),
        QStringLiteral("systemd"),     QStringLiteral("pulseaudio"),     QStringLiteral("pipewire"),
        QStringLiteral("pipewire-pulse"), QStringLiteral("wireplumber"), QStringLiteral("jackd"),
        QStringLiteral("jackdbus"),    QStringLiteral("a2jmidid"),
    };
    return names;
}

}  // namespace

X11Processes::X11Processes() : conn_(std::make_unique<x11::Connection>()) {}
// Defined here and not in the header, which only declares Connection: unique_ptr needs the
// complete type to delete it.
X11Processes::~X11Processes() = default;

std::optional<std::uint64_t> X11Processes::stat_ticks(const QByteArray& stat) {
    // The command name sits in parentheses and may hold blanks and parentheses itself.
    const qsizetype close = stat.lastIndexOf(')');
    // Searching from the end matters: for "42 (a) b) S 1 ..." the first parenthesis would cut
    // inside the name and shift every field after it.
    if (close < 0) return std::nullopt;
    const QList<QByteArray> f = stat.mid(close + 1).simplified().split(' ');
    // After the name: state (field 3) ... utime (14), stime (15).
    if (f.size() < 13) return std::nullopt;
    bool ok1 = false, ok2 = false;
    // The list begins at field 3, so field n is at index n - 3: utime at 11, stime at 12, hence at
    // least 13 parts.
    const std::uint64_t utime = f[11].toULongLong(&ok1);
    const std::uint64_t stime = f[12].toULongLong(&ok2);
    if (!ok1 || !ok2) return std::nullopt;
    return utime + stime;
}

std::optional<std::uint64_t> X11Processes::status_rss_kb(const QByteArray& status) {
    return field_number(status, "VmRSS");
}

// The line holds the real, effective, saved and file system ids in that order, and field_number
// takes the first.
std::optional<std::uint64_t> X11Processes::status_uid(const QByteArray& status) { return field_number(status, "Uid"); }

std::optional<std::pair<std::uint64_t, std::uint64_t>> X11Processes::cpu_line(const QByteArray& stat) {
    const QByteArray first = stat.left(stat.indexOf('\n') < 0 ? stat.size() : stat.indexOf('\n'));
    const QList<QByteArray> f = first.simplified().split(' ');
    // The exact comparison refuses a per-core line such as "cpu0". Four figures are the least that
    // include idle; the later ones are added when present.
    if (f.size() < 5 || f[0] != "cpu") return std::nullopt;
    std::uint64_t total = 0, idle = 0;
    // user nice system idle iowait irq softirq steal; guest time is already inside user.
    for (qsizetype i = 1; i < f.size() && i <= 8; ++i) {
        bool ok = false;
        const std::uint64_t v = f[i].toULongLong(&ok);
        if (!ok) return std::nullopt;
        total += v;
        // Waiting for I/O counts as idle, since the core does no work meanwhile. "cpu 100 0 50 800
        // 50 0 0 0" gives idle 850 of total 1000.
        if (i == 4 || i == 5) idle += v;
    }
    return std::make_pair(idle, total);
}

std::optional<std::uint64_t> X11Processes::meminfo_kb(const QByteArray& meminfo, const char* field) {
    return field_number(meminfo, QByteArray(field));
}

std::optional<PowerState> X11Processes::power_of(const std::vector<Supply>& supplies, const QString& platform_profile) {
    bool battery = false, discharging = false, mains = false, mains_online = false;
    for (const Supply& s : supplies) {
        if (s.type == QLatin1String("Battery")) {
            battery = true;
            if (s.status == QLatin1String("Discharging")) discharging = true;
        } else if (s.type == QLatin1String("Mains")) {
            mains = true;
            if (s.online == QLatin1String("1")) mains_online = true;
        }
    }
    PowerState p;
    // An online mains supply overrules a battery that reports discharging. Without one, either the
    // discharging status or the presence of an offline mains supply is enough: a "Full" battery
    // beside mains "0" is on battery, while an "Unknown" battery with no mains entry is not.
    p.on_battery = battery && !mains_online && (discharging || mains);
    p.low_power = platform_profile == QLatin1String("low-power");
    return p;
}

std::vector<ProcessEntry> X11Processes::snapshot() {
    std::vector<ProcessEntry> out;
    QDir proc(proc_root);
    std::vector<Pid> pids;
    for (const QString& e : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool ok = false;
        const qulonglong pid = e.toULongLong(&ok);
        // Non-numeric folders of /proc, such as "sys", fail the conversion. The upper bound is the
        // one windowed and terminate also keep.
        if (ok && pid > 0 && pid <= INT_MAX) pids.push_back(Pid(pid));
    }
    // The folder list is sorted as text, where "10" comes before "9"; this puts the pids in
    // numeric order.
    std::sort(pids.begin(), pids.end());
    for (Pid pid : pids) {
        const QString image = X11SysUtil::process_image_name(proc_root + QLatin1Char('/') + QString::number(pid));
        if (!image.isEmpty()) out.push_back({pid, image});  // gone meanwhile
    }
    return out;
}

std::optional<ProcessUse> X11Processes::use(Pid pid) {
    if (pid == 0) return std::nullopt;
    const QString dir = proc_root + QLatin1Char('/') + QString::number(pid);
    const auto ticks = stat_ticks(read_small(dir + QStringLiteral("/stat")));
    // The times are the one required part: without them the process counts as gone. Memory and
    // path are extras that keep their defaults when they cannot be read.
    if (!ticks) return std::nullopt;
    ProcessUse u;
    u.cpu = ticks_to_100ns(*ticks);
    if (const auto kb = status_rss_kb(read_small(dir + QStringLiteral("/status")))) u.mem_mb = double(*kb) / 1024.0;
    char buf[4096];
    const QByteArray link = QFile::encodeName(dir + QStringLiteral("/exe"));
    // readlink writes no terminating zero, so the length it returns bounds the string. It fails
    // for kernel threads and commonly for other users' processes, and the path then stays unset.
    const ssize_t n = ::readlink(link.constData(), buf, sizeof buf - 1);
    if (n > 0) u.path = QFile::decodeName(QByteArray(buf, int(n)));
    return u;
}

// Session means user here: the process matches when its real uid is this program's. One whose
// status cannot be read does not match.
bool X11Processes::same_session(Pid pid) {
    const auto uid = status_uid(read_small(proc_root + QLatin1Char('/') + QString::number(pid) + QStringLiteral("/status")));
    return uid && *uid == std::uint64_t(::getuid());
}

Pid X11Processes::own_pid() { return Pid(::getpid()); }

std::map<Pid, std::vector<WindowId>> X11Processes::windowed() {
    std::map<Pid, std::vector<WindowId>> out;
    x11::Connection::Lock lock(*conn_);
    if (!lock) return out;
    Display* d = lock.display();
    Window root = 0, parent = 0, *kids = nullptr;
    unsigned int n = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &root, &parent, &kids, &n)) return out;
    // Copying the list lets Xlib's memory be freed at once, so the many early exits in the loop
    // below cannot leak it.
    std::vector<Window> tops(kids, kids + n);
    if (kids) XFree(kids);
    // The tree lists the bottom window first; the system's order is top first.
    for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
        XWindowAttributes a{};
        // A window may vanish after the tree was read, so a failed query just skips it.
        // Override-redirect windows are menus, tooltips and the like, which the window manager
        // does not handle.
        if (!XGetWindowAttributes(d, *it, &a) || a.map_state != IsViewable || a.override_redirect) continue;
        // A window manager often wraps a program's window in a frame of its own. Visibility is
        // judged on the root's child, while the hints, title and pid are read from the client.
        const Window client = x11::client_window(d, *it);
        Window owner = 0;
        // Dialogs that name an owner window are left out; a hint set to None does not count as an
        // owner.
        if (XGetTransientForHint(d, client, &owner) && owner != None) continue;
        if (x11::window_title(d, client).isEmpty()) continue;
        const unsigned long pid = x11::window_pid(d, client);
        if (pid == 0 || pid > INT_MAX) continue;
        // Each process's list keeps the top-first order, and it holds client windows, the ones
        // request_close must address.
        out[Pid(pid)].push_back(WindowId(client));
    }
    return out;
}

MachineTimes X11Processes::machine_times() {
    // The wanted line is the first, so a short read is enough even on machines with many cores.
    const auto line = cpu_line(read_small(proc_root + QStringLiteral("/stat"), 4096));
    if (!line) return {};
    // Both figures are running totals since boot, idle first; a load comes only from the
    // difference between two calls.
    return {ticks_to_100ns(line->first), ticks_to_100ns(line->second)};
}

int X11Processes::cores() { return int(std::max(1L, ::sysconf(_SC_NPROCESSORS_ONLN))); }

std::optional<MachineMemory> X11Processes::memory() {
    const QByteArray info = read_small(proc_root + QStringLiteral("/meminfo"));
    const auto total = meminfo_kb(info, "MemTotal");
    const auto avail = meminfo_kb(info, "MemAvailable");
    // MemAvailable is the kernel's estimate that includes reclaimable cache. Both figures are
    // needed, so one missing field drops the whole result.
    if (!total || !avail) return std::nullopt;
    return MachineMemory{double(*total) / 1024.0, double(*avail) / 1024.0};
}

std::optional<PowerState> X11Processes::power() {
    std::vector<Supply> supplies;
    QDir dir(power_root);
    for (const QString& e : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString base = power_root + QLatin1Char('/') + e + QLatin1Char('/');
        // The order follows Supply: type, online, status. Trimming removes the newline that sysfs
        // appends, without which no comparison in power_of would match. A file the supply lacks,
        // such as "online" for a battery, becomes an empty text.
        supplies.push_back({QString::fromUtf8(read_small(base + QStringLiteral("type"), 64)).trimmed(),
                            QString::fromUtf8(read_small(base + QStringLiteral("online"), 64)).trimmed(),
                            QString::fromUtf8(read_small(base + QStringLiteral("status"), 64)).trimmed()});
    }
    // This path is fixed and does not follow power_root. On machines without the file the text is
    // empty and low_power stays false.
    const QString profile =
        QString::fromUtf8(read_small(QStringLiteral("/sys/firmware/acpi/platform_profile"), 64)).trimmed();
    return power_of(supplies, profile);
}

bool X11Processes::platform_protected(const QString& name, const QString& path) {
    // The path tests are case-sensitive and need a known path; the name test below still covers
    // processes whose path could not be read.
    if (path.startsWith(QStringLiteral("/usr/libexec/")) || path.contains(QStringLiteral("/systemd/")) ||
        path.contains(QStringLiteral("/systemd-")))
        return true;
    const QString low = name.toLower();
    return desktop_names().contains(low) || low.startsWith(QStringLiteral("systemd"));
}

// True means the request was sent, not that the window closed: the program may ask the user first
// or ignore it.
bool X11Processes::request_close(WindowId window) {
    if (!window) return false;
    x11::Connection::Lock lock(*conn_);
    if (!lock) return false;
    Display* d = lock.display();
    const Window w = Window(window.value());
    const Atom del = XInternAtom(d, "WM_DELETE_WINDOW", False);
    Atom* protocols = nullptr;
    int count = 0;
    bool speaks = false;
    if (XGetWMProtocols(d, w, &protocols, &count)) {
        for (int i = 0; i < count; ++i) speaks = speaks || protocols[i] == del;
        XFree(protocols);
    }
    // A window that does not take the close request can only be destroyed, which is no gentle
    // close: leave it alone.
    if (!speaks) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    // Format 32 data is passed as longs: the protocol atom first, then the time stamp.
    e.xclient.data.l[0] = long(del);
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window, whatever events it selected.
    const Status sent = XSendEvent(d, w, False, NoEventMask, &e);
    // Pushes the request out and waits until the server has handled it, while the connection is
    // still locked.
    XSync(d, False);
    return sent != 0;
}

bool X11Processes::terminate(Pid pid) {
    // 0 and values beyond pid_t would signal whole process groups.
    if (pid == 0 || pid > Pid(INT_MAX) || pid == own_pid()) return false;
    // SIGKILL cannot be caught, so the target gets no chance to save. The result is false when the
    // process is gone or belongs to a user this one may not signal.
    return ::kill(pid_t(pid), SIGKILL) == 0;
}

}  // namespace quarlo
