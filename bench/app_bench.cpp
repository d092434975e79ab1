// The program's own memory with a DJ's library at full size, measured on the real program (the
// djsorvane that scripts/run.sh starts) on a virtual X server: a Traktor collection of 100,000
// songs and the 100,000 small tagged MP3 files it names in the home folder, and a stand-in
// "Traktor.exe" that makes the program wake. Its resident memory (VmRSS) and highest resident
// memory (VmHWM) are read from /proc every 0.5 s: once it has settled after its start, its
// highest, and after Traktor was closed and opened again five times with its collection saved
// anew each time (each a collection reload and a rescan) and 120 s idle after them. Once on a
// first start (an empty index, filled by the first scan) and once on an every-day start (the
// index the first start filled).
// Goals: settled 250 MB or less on both starts; 400 MB or less at any moment, the reloads
// included; after the reloads and the idle time no more than 10 MB above settled. The figures
// and the goals are printed, never enforced.
//
// The benchmark runs itself through scripts/x11-launcher.sh, as the X11 tests do: its own X
// server, and a /proc in which the only DJ program is its own stand-in. QUARLO_APP_BENCH_IDLE_S
// shortens the idle time for a trial run; QUARLO_APP_BENCH_TRACE=1 prints every reading.
#include "proc_status.h"
#include "traktor_world.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <functional>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

using namespace quarlo;

constexpr int SONGS = 100000;
constexpr double SETTLED_GOAL_MB = 250;
constexpr double PEAK_GOAL_MB = 400;
constexpr double IDLE_GROWTH_GOAL_MB = 10;
constexpr int RELOADS = 5;
// After the scan's end, the search's warm-up and the text recognition's offer have run and the
// allocator has handed back what they freed.
constexpr int SETTLE_MS = 15000;

int idle_ms() {
    bool ok = false;
    const int s = qEnvironmentVariableIntValue("QUARLO_APP_BENCH_IDLE_S", &ok);
    return ok && s >= 0 ? s * 1000 : 120000;
}

// The home folder with Traktor's collection and the songs' files, and the program's own folders
// beside it (data, settings, log), made once for the process.
struct AppWorld {
    QTemporaryDir dir;
    QString home, nml;
    bool index_filled = false;

    AppWorld() {
        home = dir.path() + QStringLiteral("/home");
        const std::vector<bench::WorldSong> songs = bench::world_songs(SONGS);
        nml = bench::world_collection_path(home);
        bench::write_world_collection(nml, songs);
        bench::write_world_files(home, songs);
    }

    QString local() const { return dir.path() + QStringLiteral("/local"); }
    QString roaming() const { return dir.path() + QStringLiteral("/roaming"); }
    QString config() const { return dir.path() + QStringLiteral("/config"); }

    // As on a computer the program never ran on: no index, no settings, no log.
    void forget_program() {
        for (const QString& d : {local(), roaming(), config()}) QDir(d).removeRecursively();
        index_filled = false;
    }
};

AppWorld& world() {
    static AppWorld w;
    return w;
}

// A process's memory as the system counts it, in MB; huge_mb is the part held in whole 2 MB pages.
struct Memory {
    double rss_mb = 0, hwm_mb = 0, huge_mb = 0;
};

Memory memory_of(qint64 pid) {
    const QString proc = QStringLiteral("/proc/%1/").arg(pid);
    const auto mb = [&](const char* file, const QByteArray& field) {
        const long kb = bench::proc_kb(proc + QLatin1String(file), field);
        return kb < 0 ? 0.0 : double(kb) / 1024.0;
    };
    return {mb("status", "VmRSS"), mb("status", "VmHWM"), mb("smaps_rollup", "AnonHugePages")};
}

// One run of the program on the world: the program, the Traktor stand-in, and the readings.
class Run {
public:
    explicit Run(AppWorld& w) : w_(w) {}
    ~Run() {
        stop_traktor(false);
        if (program_.state() != QProcess::NotRunning) {
            program_.terminate();
            if (!program_.waitForFinished(5000)) {
                program_.kill();
                program_.waitForFinished(5000);
            }
        }
    }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Started the way the computer starts it at login, hidden until a DJ program runs.
    bool start_program() {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        e.insert(QStringLiteral("HOME"), w_.home);
        e.insert(QStringLiteral("LOCALAPPDATA"), w_.local());
        e.insert(QStringLiteral("APPDATA"), w_.roaming());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), w_.config());
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), w_.dir.path());
        program_.setProcessEnvironment(e);
        program_.setStandardOutputFile(QProcess::nullDevice());
        program_.setStandardErrorFile(QProcess::nullDevice());
        program_.start(QStringLiteral(QUARLO_DJSORVANE_EXE), {QStringLiteral("--autostart")});
        if (!program_.waitForStarted(10000)) return false;
        clock_.start();
        return wait([&] { return count(QStringLiteral("waiting hidden for the DJ software")) > 0; }, 60000);
    }

    // Traktor opens: the program wakes, and reads the collection again if it was saved since.
    bool start_traktor() {
        const int before = count(QStringLiteral("activated ("));
        const QString link = links_.path() + QStringLiteral("/Traktor.exe");
        QFile::remove(link);
#ifdef QUARLO_DJ_STANDIN_EXE
        QFile::link(QStringLiteral(QUARLO_DJ_STANDIN_EXE), link);
        const QStringList args{"--win-title", "Traktor Pro 4",     "--wm-class", "NINormalWindow", "--rect",
                               "40,30,1800,1000", "--layout", "normal", "--scale",    "1"};
#else
        // Without the tests' drawn stand-in, a process of that name is what the program looks for.
        QFile::link(QStringLiteral("/bin/sleep"), link);
        const QStringList args{"100000"};
#endif
        traktor_ = std::make_unique<QProcess>();
        traktor_->setStandardOutputFile(QProcess::nullDevice());
        traktor_->setStandardErrorFile(QProcess::nullDevice());
        traktor_->start(link, args);
        if (!traktor_->waitForStarted(10000)) return false;
        return wait([&] { return count(QStringLiteral("activated (")) > before; }, 60000);
    }

    // Traktor closes: the program goes back to waiting.
    bool stop_traktor(bool wait_for_standby = true) {
        if (!traktor_) return true;
        const int before = count(QStringLiteral("standby ("));
        traktor_->kill();
        traktor_->waitForFinished(5000);
        traktor_.reset();
        return !wait_for_standby || wait([&] { return count(QStringLiteral("standby (")) > before; }, 60000);
    }

    QString log() const {
        QFile f(w_.local() + QStringLiteral("/Quarlo/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    int count(const QString& text) const { return int(log().count(text)); }
    // The number in the last log line that holds `before` it: "Scan done: 100000 audio files".
    int last_number(const QString& before) const {
        const QString text = log();
        const qsizetype at = text.lastIndexOf(before);
        if (at < 0) return -1;
        const qsizetype from = at + before.size();
        return text.mid(from, text.indexOf(QLatin1Char(' '), from) - from).toInt();
    }

    // Waits until `done` holds (false after `ms`), reading the program's memory every 0.5 s.
    bool wait(const std::function<bool()>& done, int ms) {
        QElapsedTimer t;
        t.start();
        while (true) {
            sample_if_due();
            if (done()) return true;
            if (t.elapsed() > ms || program_.state() == QProcess::NotRunning) return false;
            QThread::msleep(100);
        }
    }
    void idle(int ms) {
        wait([] { return false; }, ms);
    }

    Memory now() {
        const Memory m = memory_of(program_.processId());
        highest_rss_mb_ = std::max(highest_rss_mb_, m.rss_mb);
        return m;
    }
    double seconds() const { return double(clock_.elapsed()) / 1000.0; }
    bool running() const { return program_.state() != QProcess::NotRunning; }

private:
    void sample_if_due() {
        if (!clock_.isValid() || clock_.elapsed() < next_sample_ms_) return;
        next_sample_ms_ = clock_.elapsed() + 500;
        const Memory m = now();
        if (qEnvironmentVariableIsSet("QUARLO_APP_BENCH_TRACE"))
            std::fprintf(stderr, "  %7.1f s  VmRSS %6.1f MB  VmHWM %6.1f MB  AnonHugePages %6.1f MB\n", seconds(), m.rss_mb,
                         m.hwm_mb, m.huge_mb);
    }

    AppWorld& w_;
    QProcess program_;
    std::unique_ptr<QProcess> traktor_;
    QTemporaryDir links_;
    QElapsedTimer clock_;
    qint64 next_sample_ms_ = 0;
    double highest_rss_mb_ = 0;
};

// Traktor saves its collection (as it does when it closes): a new time on the file.
void save_collection(const AppWorld& w, int round) {
    QFile f(w.nml);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(QDateTime::currentDateTime().addSecs(round + 1), QFileDevice::FileModificationTime);
}

void goal(const char* what, double figure, double limit) {
    std::printf("goal: %s %.0f MB or less: %.1f MB (%s)\n", what, limit, figure, figure <= limit ? "met" : "missed");
}

// The program's first scan fills the index an every-day start reads.
bool fill_index(AppWorld& w) {
    w.forget_program();
    Run run(w);
    if (!run.start_program() || !run.start_traktor()) return false;
    w.index_filled = run.wait([&] { return run.count(QStringLiteral("Scan done: ")) > 0; }, 600000);
    return w.index_filled;
}

void measure(benchmark::State& state, bool first_start) {
    AppWorld& w = world();
    if (first_start) w.forget_program();
    else if (!w.index_filled && !fill_index(w)) {
        state.SkipWithError("the first start that fills the index did not end its scan");
        return;
    }
    const char* const name = first_start ? "first start" : "every-day start";
    Memory settled, before_reloads, after_reloads, after_idle;
    double settled_s = 0, reloads_s = 0;
    int songs = 0, files = 0;
    for (auto _ : state) {
        Run run(w);
        if (!run.start_program()) {
            state.SkipWithError("the program did not start");
            return;
        }
        if (!run.start_traktor()) {
            state.SkipWithError("the program did not wake for the Traktor stand-in");
            return;
        }
        if (!run.wait([&] { return run.count(QStringLiteral("Scan done: ")) > 0; }, 600000)) {
            state.SkipWithError("the program's scan did not end");
            return;
        }
        w.index_filled = true;
        songs = run.last_number(QStringLiteral("Loaded "));
        files = run.last_number(QStringLiteral("Scan done: "));
        run.idle(SETTLE_MS);
        settled = run.now();
        settled_s = run.seconds();
        before_reloads = settled;

        QElapsedTimer reloading;
        reloading.start();
        for (int i = 0; i < RELOADS; ++i) {
            const int loaded = run.count(QStringLiteral("Traktor entries from"));
            const int scans = run.count(QStringLiteral("Scan done: "));
            if (!run.stop_traktor()) {
                state.SkipWithError("the program did not notice Traktor closing");
                return;
            }
            save_collection(w, i);
            if (!run.start_traktor() || !run.wait(
                                            [&] {
                                                return run.count(QStringLiteral("Traktor entries from")) > loaded &&
                                                       run.count(QStringLiteral("Scan done: ")) > scans;
                                            },
                                            600000)) {
                state.SkipWithError("the program did not read the saved collection again");
                return;
            }
        }
        reloads_s = double(reloading.elapsed()) / 1000.0;
        run.idle(2000);
        after_reloads = run.now();
        run.idle(idle_ms());
        after_idle = run.now();
        if (!run.running()) {
            state.SkipWithError("the program ended by itself");
            return;
        }
    }
    if (songs != SONGS || files != SONGS) {
        state.SkipWithError("the program did not load and scan every song of the world");
        return;
    }
    state.counters["settled_MB"] = settled.rss_mb;
    state.counters["peak_start_MB"] = before_reloads.hwm_mb;
    state.counters["peak_MB"] = after_idle.hwm_mb;
    state.counters["after_reloads_MB"] = after_reloads.rss_mb;
    state.counters["after_idle_MB"] = after_idle.rss_mb;
    state.counters["idle_growth_MB"] = after_idle.rss_mb - settled.rss_mb;
    state.counters["huge_pages_MB"] = after_idle.huge_mb;
    state.counters["settled_s"] = settled_s;
    state.counters["reloads_s"] = reloads_s;
    const std::string settled_goal = std::string("settled on the ") + name;
    const std::string peak_goal = std::string("at any moment on the ") + name;
    const std::string idle_goal = std::string("above settled after the reloads and the idle time on the ") + name;
    goal(settled_goal.c_str(), settled.rss_mb, SETTLED_GOAL_MB);
    goal(peak_goal.c_str(), after_idle.hwm_mb, PEAK_GOAL_MB);
    goal(idle_goal.c_str(), after_idle.rss_mb - settled.rss_mb, IDLE_GROWTH_GOAL_MB);
    std::fflush(stdout);
}

void BM_FirstStart(benchmark::State& state) { measure(state, true); }
BENCHMARK(BM_FirstStart)->Unit(benchmark::kSecond)->Iterations(1);

void BM_EverydayStart(benchmark::State& state) { measure(state, false); }
BENCHMARK(BM_EverydayStart)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    // Its own X server and process list first, as the X11 tests have them.
    if (qEnvironmentVariableIsEmpty("QUARLO_X11_INSIDE")) {
        char self[4096] = {};
        if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) return 1;
        std::vector<char*> args{const_cast<char*>("bash"), const_cast<char*>(QUARLO_X11_LAUNCHER), self};
        for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execvp("bash", args.data());
        std::perror("x11-launcher");
        return 1;
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    world();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
