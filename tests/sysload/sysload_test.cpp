// The load check's rules, its sampling over a scripted process list, and closing.
#include "support/fake_processes.h"
#include "support/temp_env.h"
#include "sysload/sysload.h"

#include <gtest/gtest.h>

namespace quarlo::sysload {
namespace {

using test::FakeProcesses;

// The key is the lowercased name plus ".exe", so "Telegram" becomes "telegram.exe". Pids and the
// reason for not closing stay at their defaults, which suits rules that read just the figures and
// the closable flag.
App app(const QString& name, double cpu, double mem, bool closable = true) {
    App a;
    a.name = name;
    a.key = name.toLower() + ".exe";
    a.cpu = cpu;
    a.mem_mb = mem;
    a.closable = closable;
    return a;
}

// Keeps the order of the vector, so one comparison checks both which programs were picked and how
// they were ranked.
QStringList names_of(const std::vector<App>& apps) {
    QStringList out;
    for (const App& a : apps) out << a.name;
    return out;
}

// Either figure is enough by itself: 3.0 percent of the processor with no memory, or 800 MB with
// no load. 2.99 percent together with 799.9 MB is refused, so two near misses do not add up, and a
// program that cannot be closed is refused even at 90 percent.
TEST(SysloadRules, SuggestBoundsAreInclusiveAndNeedClosable) {
    EXPECT_TRUE(app("a", 3.0, 0).suggest());
    EXPECT_TRUE(app("a", 0, 800).suggest());
    EXPECT_FALSE(app("a", 2.99, 799.9).suggest());
    EXPECT_FALSE(app("a", 90, 5000, false).suggest());
}

TEST(SysloadRules, SuggestionsPutKnownHeavyFirstKeepOrderAndStopAtEight) {
    Report r;
    r.apps = {app("code", 40, 0), app("msedge", 3.5, 0), app("tool1", 5, 900), app("tool2", 5, 100),
              app("hidden", 50, 0, false)};
    // msedge leads with 3.5 percent although code uses 40, and hidden is dropped for not being
    // closable, whatever its 50 percent.
    EXPECT_EQ(names_of(r.suggestions()), (QStringList{"msedge", "code", "tool1", "tool2"}));
    // Only the name counts: a folder named like a heavy program does not.
    Report t;
    t.apps = {app("Telegram", 10, 0), app("zzz", 20, 0)};
    t.apps[0].key = "telegram.exe";
    // zzz at 20 percent comes out ahead of Telegram at 10, although Telegram stands first in the
    // list.
    EXPECT_EQ(names_of(t.suggestions()), (QStringList{"zzz", "Telegram"}));
    Report many;
    for (int i = 0; i < 10; ++i) many.apps.push_back(app(QStringLiteral("p%1").arg(i), 10 - i, 0));
    EXPECT_EQ(many.suggestions().size(), 8u);
    EXPECT_TRUE(Report{}.suggestions().empty());
}

// Processor load reaches "busy" at 40 and "high" at 70, both inclusive. Of 1000 MB, 150 free is
// still "ok", 149 is "busy", 80 is still "busy" and 79 is "high". A total of 0 means the memory
// figures are unknown and must not raise the level, which is why the row with all zeros is "ok".
TEST(SysloadRules, LevelBounds) {
    struct Case {
        double cpu, total, free;
        const char* level;
    } cases[] = {{0, 0, 0, "ok"},        {70, 0, 0, "high"},     {69.9, 0, 0, "busy"}, {40, 0, 0, "busy"},
                 {39.9, 0, 0, "ok"},     {0, 1000, 80, "busy"},  {0, 1000, 79, "high"}, {0, 1000, 150, "ok"},
                 {0, 1000, 149, "busy"}, {0, 0, 5000, "ok"}};
    for (const Case& c : cases) {
        Report r;
        r.cpu_total = c.cpu;
        r.mem_total_mb = c.total;
        r.mem_free_mb = c.free;
        EXPECT_EQ(r.level(), QString::fromLatin1(c.level)) << c.cpu << " " << c.total << " " << c.free;
    }
}

TEST(SysloadRules, ProtectedWordsAndWindowsFolder) {
    // The Windows folder is taken from this variable, so setting it gives the same answers on a
    // machine of another platform.
    test::ScopedEnv windir("WINDIR", "C:\\Windows");
    struct Case {
        const char* name;
        const char* path;
        // The name and the path can each protect a program. notepad is protected by its folder and
        // helper by the maker's folder in its path. AVG_UI and pen-tool match on a word cut off by
        // "_" or "-", while penguin, which merely starts with "pen", does not. The penguin row
        // also shows that an empty path does not protect by itself here.
        bool is;
    } cases[] = {
        {"notepad", "C:\\Windows\\System32\\notepad.exe", true},
        {"helper", "C:\\Program Files\\Native Instruments\\helper.exe", true},
        {"AVG_UI", "", true},
        {"pen-tool", "", true},
        {"penguin", "", false},
        {"x", "C:\\Tools\\amd\\x.exe", false},
        {"Traktor", "", true},
        {"DJSorvane", "", true},
        {"chrome", "C:\\Program Files\\Google\\chrome.exe", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_protected(QString::fromLatin1(c.name), QString::fromLatin1(c.path)), c.is) << c.name;
    {
        // With no Windows folder to compare against, a program with a readable path counts as
        // protected: when in doubt, it is not offered for closing.
        test::ScopedEnv empty("WINDIR", "");
        EXPECT_TRUE(is_protected("chrome", "C:\\Program Files\\chrome.exe"));
    }
    // This test is narrower than is_protected: mixxx fails it and is protected all the same.
    // rekordboxAgent shows that a part of the name is enough.
    EXPECT_TRUE(_is_dj("Traktor"));
    EXPECT_TRUE(_is_dj("rekordboxAgent"));
    EXPECT_FALSE(_is_dj("mixxx"));
    EXPECT_TRUE(is_protected("mixxx"));
    EXPECT_EQ(display_name("Tool.EXE"), "Tool");
    // The ending is matched in two spellings, ".exe" and ".EXE"; the mixed one stays. The next
    // case shows that it is removed in the middle of a name too, not just at the end.
    EXPECT_EQ(display_name("Tool.Exe"), "Tool.Exe");
    EXPECT_EQ(display_name("a.exe.b.exe"), "a.b");
}

// A scripted machine: 4 cores, fast looks (wall 0.2 s = 2,000,000 units), so 80,000 units of
// processor time between the looks are one percent of the computer.
struct Machine : ::testing::Test {
    FakeProcesses os;
    // In 2,000,000 units of wall time 4 cores offer 8,000,000 units of processor time, and a
    // hundredth of that is 80,000.
    static constexpr std::uint64_t PCT = 80000;
    // Both looks get the same memory, and the second has pct more percent of processor time: at 2
    // percent it goes from 1,000,000 to 1,160,000. The default path is not empty because an empty
    // one stands for an unreadable executable. The process is appended, so a test can adjust it
    // through os.procs.back() right afterwards.
    void add(Pid pid, const QString& image, double pct, double mem, std::vector<WindowId> windows = {},
             const QString& path = "/opt/x") {
        FakeProcesses::Proc p;
        p.pid = pid;
        p.image = image;
        p.path = path;
        p.first = ProcessUse{1000000, mem, {}};
        p.second = ProcessUse{1000000 + std::uint64_t(pct * PCT), mem, {}};
        p.windows = std::move(windows);
        os.procs.push_back(p);
    }
    // The pointer leads into the report's own list, so the report must outlive it. Keys are
    // lowercase, and a program that is not listed gives null.
    const App* find(const Report& r, const QString& key) {
        for (const App& a : r.apps)
            if (a.key == key) return &a;
        return nullptr;
    }
};

TEST_F(Machine, GroupsByNameAndJudgesEachProgram) {
    add(10, "Player.exe", 2, 100, {WindowId(1)});
    add(11, "player.EXE", 3, 50);               // no window of its own: the app still has one
    add(12, "daemon", 1, 10);                    // no window
    add(13, "other", 5, 10, {WindowId(2)});      // another user's
    os.procs.back().same_session = false;
    add(14, "mine", 1, 10, {WindowId(3)});       // this program
    os.own = 14;
    add(15, "unknown", 1, 10, {WindowId(4)}, ""); // executable cannot be read
    add(16, "Xorg", 1, 10, {WindowId(5)});
    os.platform_names = {"xorg"};
    add(17, "Traktor", 20, 10, {WindowId(6)});

    const Report r = sample(os, 0.0);
    ASSERT_TRUE(r.error.isEmpty());
    const App* player = find(r, "player.exe");
    ASSERT_TRUE(player);
    EXPECT_EQ(player->name, "Player");
    // 2 percent from process 10 and 3 from process 11; memory is summed the same way, 100 + 50.
    // The shown name keeps the capital of process 10's spelling.
    EXPECT_NEAR(player->cpu, 5.0, 0.01);
    EXPECT_DOUBLE_EQ(player->mem_mb, 150);
    EXPECT_EQ(player->pids, (std::vector<Pid>{10, 11}));
    EXPECT_TRUE(player->closable);
    EXPECT_TRUE(player->why_not.isEmpty());
    EXPECT_EQ(find(r, "daemon")->why_not, WHY_NO_WINDOW);
    EXPECT_EQ(find(r, "other")->why_not, WHY_SYSTEM);
    EXPECT_EQ(find(r, "mine")->why_not, WHY_PROTECTED);
    EXPECT_EQ(find(r, "unknown")->why_not, WHY_SYSTEM);
    EXPECT_EQ(find(r, "xorg")->why_not, WHY_PROTECTED);
    EXPECT_EQ(find(r, "traktor")->why_not, WHY_PROTECTED);
    // The rule the report keeps: a program is closable exactly when no reason against it is given.
    for (const App& a : r.apps) EXPECT_EQ(a.closable, a.why_not.isEmpty()) << a.name.toStdString();
    EXPECT_NEAR(r.dj_cpu, 20.0, 0.01);
    EXPECT_EQ(r.apps.front().key, "traktor");
}

TEST_F(Machine, OddProcessesAddNothingNegative) {
    add(20, "reused", 0, 0, {WindowId(1)});
    os.procs.back().second = ProcessUse{5, 0, {}};  // time went down: the id was reused
    add(21, "late", 0, 0);
    os.procs.back().first.reset();                  // missing at the first look
    // There is no first look to subtract from, so the load must be 0. Taking the whole 999,999,999
    // units as use would give about 12,500 percent.
    os.procs.back().second = ProcessUse{999999999, 10, {}};
    add(22, "gone", 0, 0);
    os.procs.back().second.reset();                 // missing at the second look
    add(23, "a", 0.2, 0);
    add(24, "b", 0, 600);

    test::LogCapture log;
    const Report r = sample(os, 0.0);
    EXPECT_DOUBLE_EQ(find(r, "reused")->cpu, 0.0);
    EXPECT_DOUBLE_EQ(find(r, "late")->cpu, 0.0);
    EXPECT_EQ(find(r, "gone"), nullptr);
    // A missing look is not a replacement: of the three odd processes, just the one whose time
    // went down is counted.
    EXPECT_EQ(log.count("sysload: 1 processes were replaced"), 1);
    // Weights 0.2 and 0.3: the memory-heavy one first.
    QStringList order;
    for (const App& a : r.apps)
        if (a.key == "a" || a.key == "b") order << a.key;
    EXPECT_EQ(order, (QStringList{"b", "a"}));
}

TEST_F(Machine, MachineFiguresAreClampedAndOptional) {
    os.times0 = {100, 1000};
    os.times1 = {130, 1100};
    os.mem = MachineMemory{16384, 2048};
    os.pow = PowerState{true, false};
    Report r = sample(os, 0.0);
    // The pairs are idle and total time: idle grew by 30 while the total grew by 100, so 70
    // percent was in use.
    EXPECT_NEAR(r.cpu_total, 70.0, 1e-9);
    EXPECT_DOUBLE_EQ(r.mem_total_mb, 16384);
    EXPECT_DOUBLE_EQ(r.mem_free_mb, 2048);
    EXPECT_TRUE(r.on_battery);
    EXPECT_EQ(r.dj_cpu, 0.0);

    FakeProcesses odd;
    odd.times0 = {500, 1000};
    odd.times1 = {100, 1100};  // idle went backwards
    // Idle changes by -400 over a total of 100, which would work out at 500 percent without the
    // upper bound.
    EXPECT_DOUBLE_EQ(sample(odd, 0.0).cpu_total, 100.0);
    FakeProcesses flat;
    const Report f = sample(flat, 0.0);
    EXPECT_DOUBLE_EQ(f.cpu_total, 0.0);
    EXPECT_DOUBLE_EQ(f.mem_total_mb, 0.0);
    EXPECT_FALSE(f.on_battery);
}

TEST_F(Machine, AFailedSampleIsAReportWithAnError) {
    add(30, "x", 50, 0, {WindowId(1)});
    os.snapshot_throws = true;
    test::LogCapture log;
    const Report r = sample(os, 0.0);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_TRUE(r.apps.empty());
    // The level of a failed sample is still "ok", so a caller has to look at the error before
    // trusting the level.
    EXPECT_EQ(r.level(), "ok");
    EXPECT_EQ(log.count("sysload.sample", "ERROR"), 1);
}

TEST_F(Machine, ClosingTouchesOnlyTheSameProgramsOwnWindows) {
    add(40, "Chat.exe", 10, 10, {WindowId(401), WindowId(402)});
    add(41, "Chat.exe", 1, 10, {WindowId(411)});
    const Report r = sample(os, 0.0);
    // A copy, taken before the process list changes below: it goes on naming processes 40 and 41
    // as they were at the sample.
    const App chat = *find(r, "chat.exe");
    ASSERT_TRUE(chat.closable);

    // Process 41 ended and its id now runs something else with a window.
    os.procs.erase(os.procs.begin() + 1);
    add(41, "Editor.exe", 0, 0, {WindowId(999)});
    os.procs.back().closes_on_request = false;
    test::LogCapture log;
    EXPECT_TRUE(close_app(os, chat));
    // Window 402 is not asked because its process is already gone, and 999 is not asked because id
    // 41 now belongs to another image. An id from the sample is therefore checked against the
    // program's name before its windows are touched.
    EXPECT_EQ(os.actions, (QStringList{"close 401"}));  // the program left at the first request
    EXPECT_EQ(log.count("perf: gentle close Chat (chat.exe)", "INFO"), 1);
    EXPECT_FALSE(still_running(os, chat));
    // Process 41 is alive, but under another name, so there is nothing to kill.
    EXPECT_FALSE(force_close(os, chat));
    EXPECT_EQ(os.actions, (QStringList{"close 401"}));

    App locked = chat;
    // The refusal rests on the flag in the App that is passed in. Chat has already ended, so it is
    // the log count below that tells this refusal from a search that found no process.
    locked.closable = false;
    EXPECT_FALSE(close_app(os, locked));
    EXPECT_FALSE(force_close(os, locked));
    EXPECT_EQ(log.count("perf:"), 2);  // the gentle and the forced attempt above, none for it
}

TEST_F(Machine, AProgramThatIgnoresTheRequestIsForced) {
    add(50, "Stubborn.exe", 10, 10, {WindowId(501)});
    os.procs.back().closes_on_request = false;
    add(51, "stubborn.exe", 0, 10);
    // The report is a temporary that lives to the end of this statement, so the App has to be
    // copied out here and not kept as a pointer.
    const App s = *find(sample(os, 0.0), "stubborn.exe");
    // True says that a request was sent, not that the program ended; still_running answers that.
    EXPECT_TRUE(close_app(os, s));
    EXPECT_TRUE(still_running(os, s));
    EXPECT_TRUE(force_close(os, s));
    // Just the process with a window can be asked, but forcing takes each process of the program,
    // including 51, which has none.
    EXPECT_EQ(os.actions, (QStringList{"close 501", "kill 50", "kill 51"}));
    EXPECT_FALSE(still_running(os, s));

    // No window left to ask: the request goes nowhere.
    add(52, "tray.exe", 10, 10, {WindowId(521)});
    App t = *find(sample(os, 0.0), "tray.exe");
    // The windows are looked up again at closing time, so those seen by the sample no longer help.
    os.procs.back().windows.clear();
    EXPECT_FALSE(close_app(os, t));
    EXPECT_FALSE(still_running(os, App{}));
}

}  // namespace
}  // namespace quarlo::sysload
