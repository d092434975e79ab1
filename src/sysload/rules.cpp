// The judgements of a load check: what is suggested, in which order, how loaded the computer
// is, and what may never be offered for closing.
#include "sysload/sysload.h"

#include "os/sysutil.h"

#include <QRegularExpression>
#include <QSet>
#include <algorithm>

namespace quarlo::sysload {

// Entries must be lower case, since is_protected() compares them with lower-cased text. Length
// decides how an entry matches: up to four characters it must be a whole word, while a longer one
// matches anywhere in the name or path.
const QStringList PROTECTED{
    "traktor", "rekordbox", "serato", "virtualdj", "virtual dj", "djay", "engine dj", "mixxx", "sorvane", "quarlo",
    "audio", "asio", "coreaudio", "nihardware", "ni hardware", "ntkdaemon", "native instruments", "pioneer",
    "alphatheta", "denon", "rane", "focusrite", "behringer", "allen", "hercules", "numark", "reloop", "roland", "motu",
    "presonus", "steinberg", "realtek", "waves", "midi", "soundflower", "blackhole", "loopback", "defender", "msmpeng",
    "securityhealth", "smartscreen", "avast", "avg", "norton", "mcafee", "kaspersky", "eset", "bitdefender",
    "malwarebytes", "sophos", "crowdstrike", "sentinel", "trend micro", "webroot", "little snitch", "lulu", "xprotect",
    "explorer", "finder", "dwm", "csrss", "winlogon", "wininit", "lsass", "services", "svchost", "smss", "system",
    "registry", "fontdrvhost", "sihost", "ctfmon", "taskhost", "runtimebroker", "startmenuexperience",
    "shellexperience", "textinputhost", "searchhost", "searchindexer", "conhost", "dllhost", "spoolsv", "taskmgr",
    "dock", "systemuiserver", "windowserver", "loginwindow", "controlcenter", "kernel", "launchd", "spotlight", "mds",
    "notificationcenter", "coreservices", "universalcontrol", "bluetooth", "wifi", "airport", "driver", "nvidia",
    "amd", "intel", "radeon", "synaptics", "elan", "keyboard", "input", "touch", "pen", "display"};

const QStringList KNOWN_HEAVY{
    "chrome", "edge", "firefox", "safari", "opera", "brave", "arc", "teams", "zoom", "slack", "discord", "whatsapp",
    "telegram desktop", "spotify", "steam", "epic", "photoshop", "premiere", "after effects", "lightroom", "word",
    "excel", "powerpoint", "outlook", "onedrive", "dropbox", "google drive", "icloud", "skype", "vlc", "obs",
    "utorrent", "qbittorrent", "bittorrent"};

namespace {
const QStringList DJ_WORDS{"traktor", "rekordbox", "serato", "virtualdj", "virtual dj", "djay"};

// A plain substring match, so "word" also fits "wordpad". That is loose, but it only moves a
// program up in suggestions() and never makes it closable.
bool heavy_name(const App& a) {
    const QString low = a.name.toLower();
    return std::any_of(KNOWN_HEAVY.begin(), KNOWN_HEAVY.end(), [&](const QString& w) { return low.contains(w); });
}
}  // namespace

// Either limit is enough: 1% processor with 900 MB qualifies, 2.9% with 799 MB does not.
bool App::suggest() const { return closable && (cpu >= 3.0 || mem_mb >= 800.0); }

std::vector<App> Report::suggestions() const {
    std::vector<App> out;
    for (const App& a : apps)
        if (a.suggest()) out.push_back(a);
    // A known-heavy name outranks any load, so a browser at 3% comes before an unknown program at
    // 20%. Equal programs keep their order from apps, and the cut to eight must follow the sort.
    std::stable_sort(out.begin(), out.end(), [](const App& x, const App& y) {
        const bool hx = heavy_name(x), hy = heavy_name(y);
        if (hx != hy) return hx;
        return x.cpu > y.cpu;
    });
    if (out.size() > 8) out.resize(8);
    return out;
}

// Memory counts only when its total is known; otherwise the processor decides alone. With 16000 MB
// in total, 1200 MB free is 0.075 and gives "high", 2000 MB free is 0.125 and gives "busy". A
// failed report holds only defaults and reads "ok", so look at error first.
QString Report::level() const {
    const bool mem = mem_total_mb != 0.0;
    const double free_share = mem ? mem_free_mb / mem_total_mb : 1.0;
    if (cpu_total >= 70.0 || (mem && free_share < 0.08)) return QStringLiteral("high");
    if (cpu_total >= 40.0 || (mem && free_share < 0.15)) return QStringLiteral("busy");
    return QStringLiteral("ok");
}

bool is_protected(const QString& name, const QString& path) {
    const QString low = (name + QLatin1Char(' ') + path).toLower();
    const QByteArray windir = qgetenv("WINDIR");
    const QString win = qEnvironmentVariableIsSet("WINDIR") ? QString::fromLocal8Bit(windir) : QStringLiteral("C:\\Windows");
    if (path.toLower().startsWith(win.toLower())) return true;
    QString spaced = low;
    // Endings and joiners become blanks so that short entries can be found as whole words:
    // "foo-midi.exe" yields "foo" and "midi".
    for (const char* part : {".exe", ".app", "-", "_"}) spaced.replace(QLatin1String(part), QStringLiteral(" "));
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    const QStringList split = spaced.split(blanks, Qt::SkipEmptyParts);
    const QSet<QString> words(split.begin(), split.end());
    for (const QString& entry : PROTECTED) {
        // Short entries would hit too much as substrings: "dock" would protect "docker". Longer
        // entries search the unsplit text, which also lets entries with a blank or hyphen-free
        // compound names match.
        if (entry.size() <= 4 ? words.contains(entry) : low.contains(entry)) return true;
    }
    return false;
}

bool _is_dj(const QString& name) {
    const QString low = name.toLower();
    return std::any_of(DJ_WORDS.begin(), DJ_WORDS.end(), [&](const QString& w) { return low.contains(w); });
}

// Only these two spellings go, so "Foo.Exe" keeps its ending. Grouping therefore relies on
// App::key, not on this name.
QString display_name(const QString& image) {
    QString n = image;
    n.remove(QStringLiteral(".exe"));
    n.remove(QStringLiteral(".EXE"));
    return n;
}

// Asked once and then kept for the life of the program.
int CORES() {
    static const int n = std::max(1, sysutil().processes().cores());
    return n;
}

}  // namespace quarlo::sysload
