// The load check against real programs under an X server: children this test starts, two heavy
// enough to be offered, one deaf to close requests, two named like software that must never be
// offered. They are heavy by the memory they hold, not by a share of the processors, which the
// machine's other work would take from them.
#include "os/x11/x11_processes.h"
#include "sysload/sysload.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace quarlo::sysload {
namespace {

struct Child {
    pid_t pid = 0;
    QString name;
};

// The children's names end in this run's process id: the check groups processes by executable
// name, so another copy of this test running elsewhere on the machine must never share a group
// with ours (its children would be offered, and closed, as ours).
QString own_name(const QString& base) { return base + QLatin1Char('_') + QString::number(::getpid()); }

// Starts the test program under the executable name `own_name(base)` (a link to it).
Child start(const QTemporaryDir& dir, const QString& base, const QStringList& args) {
    const QString name = own_name(base);
    const QString link = dir.filePath(name);
    QFile::link(QStringLiteral(QUARLO_LOAD_CHILD_EXE), link);
    std::vector<QByteArray> keep{QFile::encodeName(link)};
    for (const QString& a : args) keep.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& k : keep) argv.push_back(k.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawn(&pid, keep[0].constData(), nullptr, nullptr, argv.data(), environ), 0);
    return {pid, name};
}

// Waits at most `seconds` for the child to end; its wait status, or none.
std::optional<int> reap(pid_t pid, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t got = ::waitpid(pid, &status, WNOHANG);
        if (got == pid) return status;
        if (got < 0) return std::nullopt;  // reaped already: nothing to wait for
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

struct Children : ::testing::Test {
    QTemporaryDir dir;
    X11Processes os;
    std::vector<Child> kids;
    void TearDown() override {
        for (const Child& c : kids) {
            ::kill(c.pid, SIGKILL);
            reap(c.pid, 5);
        }
    }
    bool all_windowed() {
        const auto w = os.windowed();
        for (const Child& c : kids)
            if (!w.count(Pid(c.pid))) return false;
        return true;
    }
    const App* find(const std::vector<App>& apps, const QString& base) {
        const QString key = own_name(base);
        for (const App& a : apps)
            if (a.key == key) return &a;
        return nullptr;
    }
};

TEST_F(Children, SuggestsAndClosesOnlyTheTestsOwnChildren) {
    kids.push_back(start(dir, "load_child", {"--busy", "--hold-mb", "820"}));
    kids.push_back(start(dir, "stubborn_child", {"--hold-mb", "820", "--ignore-close"}));
    kids.push_back(start(dir, "traktor_child", {"--hold-mb", "820"}));
    kids.push_back(start(dir, "quarlo_helper", {"--hold-mb", "820"}));
    // A busy machine may take long to fault in the held memory: the wait ends as soon as all show.
    for (int i = 0; i < 1200 && !all_windowed(); ++i) QThread::msleep(50);
    ASSERT_TRUE(all_windowed());

    const Report rep = sample(os, 1.5);
    ASSERT_TRUE(rep.error.isEmpty()) << rep.error.toStdString();
    std::set<Pid> mine;
    for (const Child& c : kids) mine.insert(Pid(c.pid));
    for (const App& a : rep.apps) {
        if (!a.closable) continue;
        for (Pid p : a.pids) EXPECT_TRUE(mine.count(p)) << a.name.toStdString() << " is offered";
    }
    const std::vector<App> sug = rep.suggestions();
    const App* busy = find(sug, "load_child");
    const App* stubborn = find(sug, "stubborn_child");
    ASSERT_TRUE(busy);
    ASSERT_TRUE(stubborn);
    EXPECT_GE(busy->mem_mb, 800.0);
    // The spinning child's processor time is seen, however little the machine leaves it.
    EXPECT_GT(busy->cpu, 0.0);
    EXPECT_LT(stubborn->cpu, busy->cpu);
    // Just as heavy, but protected by name.
    EXPECT_EQ(find(sug, "traktor_child"), nullptr);
    EXPECT_EQ(find(sug, "quarlo_helper"), nullptr);
    const App* dj = find(rep.apps, "traktor_child");
    ASSERT_TRUE(dj);
    EXPECT_EQ(dj->why_not, WHY_PROTECTED);
    EXPECT_GE(dj->mem_mb, 800.0);
    const App* own_helper = find(rep.apps, "quarlo_helper");
    ASSERT_TRUE(own_helper);
    EXPECT_EQ(own_helper->why_not, WHY_PROTECTED);
    EXPECT_FALSE(close_app(os, *dj));
    EXPECT_FALSE(force_close(os, *dj));

    // The well-behaved child leaves on the close request, with its own exit code.
    EXPECT_TRUE(close_app(os, *busy));
    const auto done = reap(kids[0].pid, 10);
    ASSERT_TRUE(done);
    EXPECT_TRUE(WIFEXITED(*done));
    EXPECT_FALSE(still_running(os, *busy));

    // The deaf one is still there after the follow-up's wait; forcing ends it with SIGKILL.
    EXPECT_TRUE(close_app(os, *stubborn));
    QThread::msleep(1500);
    EXPECT_TRUE(still_running(os, *stubborn));
    EXPECT_TRUE(force_close(os, *stubborn));
    const auto killed = reap(kids[1].pid, 10);
    ASSERT_TRUE(killed);
    EXPECT_TRUE(WIFSIGNALED(*killed));
    EXPECT_EQ(WTERMSIG(*killed), SIGKILL);

    // The protected children were never signalled.
    EXPECT_FALSE(reap(kids[2].pid, 0.2));
    EXPECT_FALSE(reap(kids[3].pid, 0.2));
}

}  // namespace
}  // namespace quarlo::sysload
