// The real program, started as a DJ would start it: one copy at a time, the log, the quit on the
// session's end signal, and the failure paths of start-up.
#include "core/settings.h"
#include "support/slow_build.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <csignal>
#include <sys/stat.h>

using namespace quarlo;
using quarlo::test::build_ms;

namespace {

class ProgramTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString local = dir.path() + QStringLiteral("/local");
    QString data = local + QStringLiteral("/Quarlo");

    QProcessEnvironment env() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        // A copy that sees a DJ program running scans the home folder: one of the test's own.
        QDir().mkpath(dir.path() + QStringLiteral("/home"));
        e.insert(QStringLiteral("HOME"), dir.path() + QStringLiteral("/home"));
        e.insert(QStringLiteral("LOCALAPPDATA"), local);
        e.insert(QStringLiteral("APPDATA"), dir.path() + QStringLiteral("/roaming"));
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_RUNTIME_DIR"), dir.path());  // a single-instance mark of this test's own
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return e;
    }
    std::unique_ptr<QProcess> start(const QStringList& args = {}, QProcessEnvironment e = {}) {
        auto p = std::make_unique<QProcess>();
        p->setProcessEnvironment(e.isEmpty() ? env() : e);
        p->start(QStringLiteral(QUARLO_DJSORVANE_EXE), args);
        EXPECT_TRUE(p->waitForStarted(build_ms(10000)));
        return p;
    }
    QString log() const {
        QFile f(data + QStringLiteral("/log.txt"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    bool wait_for(const std::function<bool()>& cond, int ms) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (cond()) return true;
            QThread::msleep(50);
        }
        return cond();
    }
};

TEST_F(ProgramTest, OneCopyAtATimeAndQuitOnTheEndSignal) {
    // Whether a DJ program runs on this machine is not the test's to choose: when one does, the
    // copy activates and logs lines of its own. Here one always does, and the test holds only to
    // the lines it causes.
    QProcess dj;
    dj.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec -a traktor-helper sleep 120")});
    ASSERT_TRUE(dj.waitForStarted(build_ms(5000)));
    auto first = start();
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("INFO quarlo: started by hand (pid")); }, build_ms(10000))) << log().toStdString();

    // A second copy by hand asks the first to show itself and ends with 0, writing no log line.
    auto second = start();
    ASSERT_TRUE(second->waitForFinished(build_ms(10000)));
    EXPECT_EQ(second->exitCode(), 0);
    EXPECT_EQ(log().count(QStringLiteral("started by hand (pid")), 1);
    EXPECT_FALSE(log().contains(QStringLiteral("(pid %1)").arg(second->processId())));
    const QString request = data + QStringLiteral("/show_request");
    // The running copy answers within about two seconds.
    EXPECT_TRUE(wait_for([&] { return !QFile::exists(request); }, build_ms(4000)));

    // A second copy started with the computer leaves no request.
    auto third = start({QStringLiteral("--autostart")});
    ASSERT_TRUE(third->waitForFinished(build_ms(10000)));
    EXPECT_EQ(third->exitCode(), 0);
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(request));
    EXPECT_FALSE(log().contains(QStringLiteral("started with the computer")));

    ::kill(pid_t(first->processId()), SIGTERM);
    ASSERT_TRUE(first->waitForFinished(build_ms(10000)));
    EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first->exitCode(), 0);
    const QStringList quits = log().split(QLatin1Char('\n')).filter(QStringLiteral("quit by the user"));
    ASSERT_EQ(quits.size(), 1) << log().toStdString();
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO quarlo: quit by the user$)"))
                    .match(quits.first())
                    .hasMatch())
        << quits.first().toStdString();

    // The mark went with the process: a new copy runs.
    auto again = start();
    EXPECT_TRUE(wait_for([&] { return log().count(QStringLiteral("started by hand (pid")) == 2; }, build_ms(10000)));
    again->kill();
    again->waitForFinished(build_ms(5000));
    dj.kill();
    dj.waitForFinished(build_ms(3000));
}

TEST_F(ProgramTest, StaleRequestFromACrashedRunIsDeletedAtStart) {
    QDir().mkpath(data);
    QFile(data + QStringLiteral("/show_request")).open(QIODevice::WriteOnly);
    auto p = start({QStringLiteral("--autostart")});
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("started with the computer, waiting hidden")); }, build_ms(10000)));
    EXPECT_FALSE(QFile::exists(data + QStringLiteral("/show_request")));
    p->kill();
    p->waitForFinished(build_ms(5000));
}

TEST_F(ProgramTest, FailedStartWithTheComputerShowsNothingAndExitsOne) {
    QFile blocker(local);  // the data folder cannot be made: a file stands in its way
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    auto p = start({QStringLiteral("--autostart")});
    ASSERT_TRUE(p->waitForFinished(build_ms(10000)));
    EXPECT_EQ(p->exitCode(), 1);
    const QString err = QString::fromUtf8(p->readAllStandardError());
    EXPECT_TRUE(err.contains(QStringLiteral("ERROR quarlo: the app could not open"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QStringLiteral("התוכנה לא הצליחה להיפתח")));
}

TEST_F(ProgramTest, WithoutAnyDisplayTheLastResortMessageIsUsed) {
    QProcessEnvironment e = env();
    e.remove(QStringLiteral("QT_QPA_PLATFORM"));
    e.remove(QStringLiteral("DISPLAY"));
    e.remove(QStringLiteral("WAYLAND_DISPLAY"));
    auto p = start({}, e);
    ASSERT_TRUE(p->waitForFinished(build_ms(10000)));
    EXPECT_EQ(p->exitCode(), 1);
    const QString l = log();
    EXPECT_TRUE(l.contains(QStringLiteral("ERROR quarlo: the app could not open"))) << l.toStdString();
    EXPECT_TRUE(l.contains(QStringLiteral("ERROR quarlo: startup message")));
    EXPECT_TRUE(QString::fromUtf8(p->readAllStandardError()).contains(QStringLiteral("התוכנה לא הצליחה להיפתח.")));
}

// A new account's first start at umask 000: with only HOME to go by (no XDG_*, APPDATA or
// LOCALAPPDATA), and with Windows' two application data folders named but not there yet, while a
// DJ program runs (so the library's index is made too). None of the folders it made, from the
// first missing parent down to the data folder and the single-instance mark's, is open to
// another account, and none of its files (the log, the databases, the mark) may be read by one,
// but the autostart entry, which others read and only its owner writes.
TEST_F(ProgramTest, AFirstStartAtUmaskZeroMakesNothingOthersMayChangeOrReadButTheAutostartEntry) {
    QProcess dj;
    dj.start(QStringLiteral("bash"), {QStringLiteral("-c"), QStringLiteral("exec -a traktor-helper sleep 120")});
    ASSERT_TRUE(dj.waitForStarted(build_ms(5000)));
    const struct {
        const char* name;
        const char* local;  // LOCALAPPDATA and APPDATA inside the home folder, or none
        const char* roaming;
        std::vector<const char*> made;  // folders it must have made, at 0700
    } cases[] = {
        {"only HOME", nullptr, nullptr, {".local", ".local/share", ".local/share/Quarlo", ".cache", ".cache/QuarloPC_single_instance"}},
        {"app data", "AppData/Local", "AppData/Roaming", {"AppData", "AppData/Local", "AppData/Local/Quarlo", ".cache"}},
    };
    for (const auto& c : cases) {
        const QString home = dir.path() + QStringLiteral("/home of ") + QLatin1String(c.name);
        ASSERT_TRUE(QDir().mkpath(home));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& name : e.keys())
            if (name.startsWith(QLatin1String("XDG_")) || name == QLatin1String("APPDATA") || name == QLatin1String("LOCALAPPDATA"))
                e.remove(name);
        e.insert(QStringLiteral("HOME"), home);
        if (c.local) e.insert(QStringLiteral("LOCALAPPDATA"), home + QLatin1Char('/') + QLatin1String(c.local));
        if (c.roaming) e.insert(QStringLiteral("APPDATA"), home + QLatin1Char('/') + QLatin1String(c.roaming));
        e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        QProcess p;
        p.setProcessEnvironment(e);
        p.setChildProcessModifier([] { ::umask(0); });
        p.start(QStringLiteral(QUARLO_DJSORVANE_EXE), {});
        ASSERT_TRUE(p.waitForStarted(build_ms(10000))) << c.name;
        const QString data_folder = QLatin1String(c.local ? c.local : ".local/share") + QStringLiteral("/Quarlo");
        const QString log_path = home + QLatin1Char('/') + data_folder + QStringLiteral("/log.txt");
        const auto log_text = [&] {
            QFile f(log_path);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
        };
        // The first scan of the library, which the running DJ program starts, fills the index.
        const bool started = wait_for(
            [&] {
                const QString l = log_text();
                return l.contains(QStringLiteral("started by hand (pid")) && l.contains(QStringLiteral("Scan done"));
            },
            build_ms(20000));
        ::kill(pid_t(p.processId()), SIGTERM);
        p.waitForFinished(build_ms(10000));
        ASSERT_TRUE(started) << c.name << ": " << log_text().toStdString() << p.readAllStandardError().toStdString();

        // The home folder was empty: everything in it now is what the program made.
        QStringList made, open;
        QDirIterator it(home, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString entry = it.next();
            struct stat st {};
            ASSERT_EQ(::lstat(QFile::encodeName(entry).constData(), &st), 0);
            const QString name = QDir(home).relativeFilePath(entry);
            const QString line = QStringLiteral("%1 %2").arg(int(st.st_mode & 07777), 4, 8, QLatin1Char('0')).arg(name);
            made << line;
            const bool autostart_entry = name.startsWith(QLatin1String(".config/autostart/"));
            if (S_ISDIR(st.st_mode) ? (st.st_mode & 022) : autostart_entry ? (st.st_mode & 07777) != 0644 : (st.st_mode & 077))
                open << line;
        }
        made.sort();
        EXPECT_TRUE(open.isEmpty()) << c.name << ", open to others:\n"
                                    << open.join(QLatin1Char('\n')).toStdString() << "\nin:\n"
                                    << made.join(QLatin1Char('\n')).toStdString();
        for (const char* folder : c.made)
            EXPECT_TRUE(made.contains(QStringLiteral("0700 ") + QLatin1String(folder)))
                << c.name << ": " << folder << " in:\n" << made.join(QLatin1Char('\n')).toStdString();
        for (const char* file : {"log.txt", "index.db"})
            EXPECT_TRUE(made.contains(QStringLiteral("0600 ") + data_folder + QLatin1Char('/') + QLatin1String(file)))
                << c.name << ": " << file << " in:\n" << made.join(QLatin1Char('\n')).toStdString();
    }
    dj.kill();
    dj.waitForFinished(build_ms(3000));
}

TEST_F(ProgramTest, SettingsSurviveAKillInTheMiddleOfASave) {
    const QString path = dir.path() + QStringLiteral("/crash/settings.json");
    for (int round = 0; round < 6; ++round) {
        QProcess writer;
        writer.start(QStringLiteral(QUARLO_SETTINGS_WRITER_EXE), {path});
        ASSERT_TRUE(writer.waitForStarted(build_ms(5000)));
        // The first round may kill the writer before its first save; later ones wait for a first
        // file, so a slow start on a loaded machine cannot turn the kill into a kill before any save.
        if (round > 0)
            for (int i = 0; i < 1000 && !QFileInfo::exists(path); ++i) QThread::msleep(10);
        QThread::msleep(150 + 70 * round);
        ::kill(pid_t(writer.processId()), SIGKILL);
        writer.waitForFinished(build_ms(5000));
        const auto j = Settings::_read(path);
        if (round == 0 && !j) continue;  // killed before its first save finished: no file yet is fine
        ASSERT_TRUE(j.has_value()) << "round " << round;
        EXPECT_EQ((*j)["tg_chats"].size(), 3000u);
        EXPECT_TRUE((*j)["broadcast_port"].is_number_integer());
    }
}

}  // namespace
