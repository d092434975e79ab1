#pragma once
// The system load check: on demand only, two looks at the machine 1.5 s apart, a verdict on
// how loaded it is, and the programs that may safely be offered for closing during a set. A
// check closes and changes nothing; closing is a separate step the user takes (close_app first,
// force_close only after a second question). Nothing runs in the background and nothing is kept
// between checks.
#include "os/processes.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace quarlo::sysload {

// One running program: every process whose executable file name is the same without regard to
// case.
struct App {
    QString name;           // the executable's name without ".exe" / ".EXE", case kept
    double cpu = 0.0;       // percent of the whole computer between the two looks
    double mem_mb = 0.0;    // resident memory of its processes
    std::vector<Pid> pids;  // in the order met
    bool closable = false;
    QString why_not;        // the Hebrew reason when not closable
    QString key;            // the executable file name in lower case, extension kept

    // Closable and heavy enough to be worth closing.
    bool suggest() const;
};

struct Report {
    double cpu_total = 0.0;
    double mem_total_mb = 0.0;  // 0 when the system does not tell
    double mem_free_mb = 0.0;
    bool on_battery = false;
    bool low_power = false;
    std::vector<App> apps;      // heaviest first: cpu + mem_mb / 2000
    double dj_cpu = 0.0;
    QString error;              // non-empty for a failed check; then all else is default

    // At most 8 suggested programs, known-heavy names first, then by processor.
    std::vector<App> suggestions() const;
    // "ok", "busy" or "high".
    QString level() const;
};

extern const QStringList PROTECTED;
extern const QStringList KNOWN_HEAVY;

inline const QString WHY_PROTECTED = QStringLiteral("מוגן (תוכנת תקלוט / שמע / אבטחה / מערכת)");
inline const QString WHY_SYSTEM = QStringLiteral("שירות של המערכת");
inline const QString WHY_NO_WINDOW = QStringLiteral("רץ ברקע בלי חלון");

// True when a program of this executable name and image path must never be offered for closing.
// (`protected` is a keyword here.)
bool is_protected(const QString& name, const QString& path = {});
// True when the name belongs to DJ software.
bool _is_dj(const QString& name);
// The executable name shown for a process: every ".exe", then every ".EXE" removed.
QString display_name(const QString& image);

// Logical processors the system reports, at least 1.
int CORES();

// One check through `processes` (the OS layer's when not given): blocks about `wait` seconds, so
// never on the UI thread. Never throws: a failure comes back as a Report with `error` set.
Report sample(double wait = 1.5);
Report sample(Processes& processes, double wait);
// The sampler itself; throws on an unexpected failure.
Report _sample(Processes& processes, double wait);

// Closing, on the UI thread. Each looks at the system afresh and only reads `app`.
// Asks every window of the program to close; true when a request went out. Only to processes
// that still run the program's executable, so a reused process id is never touched.
bool close_app(const App& app);
bool close_app(Processes& processes, const App& app);
// True while one of its processes still runs the same executable.
bool still_running(const App& app);
bool still_running(Processes& processes, const App& app);
// Ends its processes that still run the same executable; true when one was ended.
bool force_close(const App& app);
bool force_close(Processes& processes, const App& app);
// Whether there is a power settings page to open, and opening it (errors only logged).
bool has_power_settings();
void open_power_settings();

}  // namespace quarlo::sysload
