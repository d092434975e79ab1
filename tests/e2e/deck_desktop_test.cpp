// Deck loading on a desktop as DJs have it: on a bare X server and under a window manager that
// frames every window (openbox), for each DJ program at 100, 125 and 150 %, with the DJ program's
// window at the screen's corner, elsewhere, maximised or partly off the screen, and drawn each
// time with other fonts, colours and labels. The search window stays open (pinned): the test
// types a name and loads deck B, types the next and loads deck A, then the preparation list, all
// from the keyboard, and the stand-in must receive exactly those drops and none of the keys.
#include "e2e/deck_fixture.h"

#include <algorithm>

using namespace quarlo;
using namespace quarlo::test;

namespace {

struct Desktop {
    bool framed;  // under openbox
    int scale_step;  // 0, 1, 2: 100, 125, 150 %
    double scale() const { return 1.0 + 0.25 * scale_step; }
};
void PrintTo(const Desktop& d, std::ostream* os) { *os << (d.framed ? "framed" : "bare") << " at " << 100 + 25 * d.scale_step << " %"; }

struct Program {
    QString name, exe;
    QStringList window;
    QString layout;
    bool list;  // Shift+↑ drops into a list (Rekordbox fills its Tag List by keys: its own test)
};

const std::vector<Program>& programs() {
    static const std::vector<Program> all = {
        {"Traktor", "Traktor.exe", TRAKTOR_WINDOW, "normal", true},
        {"Traktor", "Traktor.exe", TRAKTOR_WINDOW, "small", true},
        {"Rekordbox", "rekordbox.exe", REKORDBOX_WINDOW, "rekordbox", false},
        {"Serato", "Serato DJ Pro.exe", SERATO_WINDOW, "serato", true},
        {"VirtualDJ", "virtualdj.exe", VIRTUALDJ_WINDOW, "virtualdj", true},
    };
    return all;
}

// Where the DJ program's window stands on the 1920×1080 screen. Partly off the screen (below its
// bottom edge), its decks and lists are still on it: the marks the look reads at the window's
// sides (Serato's key-lock buttons, Rekordbox's KEY labels) stand at its right edge.
struct Placement {
    const char* name;
    QStringList args;
};
const Placement& placement(int which) {
    static const Placement all[] = {
        {"at the corner", {"--rect", "0,0,1800,1000"}},
        {"moved", {"--rect", "100,60,1700,950"}},
        {"maximised", {"--rect", "0,0,1920,1080", "--maximized"}},
        {"partly off screen", {"--rect", "60,200,1800,1000"}},
    };
    return all[which % 4];
}

// The search window stays open (pinned) while the DJ types one name after the other.
constexpr bool kept_open = true;

// Steps the screen look does not manage yet, each with what it gets wrong: they are left out,
// and the test reports itself skipped with them, until the look is fixed.
struct KnownMiss {
    const char* layout;
    int scale_step;
    bool framed;
    const char* step;  // "deck B", "deck A" or "list"
    const char* why;
};
const std::vector<KnownMiss> KNOWN_MISSES = {};
const KnownMiss* known_miss(const Program& prog, const Desktop& desk, const char* step) {
    for (const KnownMiss& m : KNOWN_MISSES)
        if (prog.layout == QLatin1String(m.layout) && m.scale_step == desk.scale_step && m.framed == desk.framed &&
            std::string(m.step) == step)
            return &m;
    return nullptr;
}

class DeckLoadOnDesktop : public DeckLoadOnX11, public ::testing::WithParamInterface<Desktop> {};

TEST_P(DeckLoadOnDesktop, EveryProgramLoadsBothDecksAndItsListFromTheKeyboard) {
    const Desktop desk = GetParam();
    // The desktop's scale is read once per connection: set it before any program connects.
    ASSERT_TRUE(set_root_dpi(int(96 * desk.scale())));
    if (desk.framed) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager());
    }
    // The one-time Hebrew offer for Rekordbox counts as answered: its box would come up once the
    // search window had been left alone a while, maybe while one program's stand-in gives way to
    // the next. The offer's own case is QuestionBetweenLoads.
    ASSERT_NO_FATAL_FAILURE(start_program(kept_open ? R"({"pinned": true, "heb_rekordbox_asked": true})" : R"({"heb_rekordbox_asked": true})"));
    std::vector<std::string> not_checked;
    for (size_t i = 0; i < programs().size(); ++i) {
        const Program& prog = programs()[i];
        // Across the six desktops every program stands in each of the four places, and no two
        // runs share a look.
        const Placement& where = placement(int(i) + desk.scale_step + (desk.framed ? 3 : 0));
        const unsigned seed = 1 + unsigned(i) + 5u * unsigned(desk.scale_step) + (desk.framed ? 15u : 0u);
        const std::string name = prog.layout.toStdString() + " at " + std::to_string(100 + 25 * desk.scale_step) + " %, " +
                                 where.name + (desk.framed ? ", framed" : ", bare") + ", look " + std::to_string(seed);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(start_dj(prog.name, prog.exe, prog.window, prog.layout, desk.scale(),
                                         where.args + QStringList{"--variant", QString::number(seed)}));
        if (kept_open) press(QStringLiteral("ctrl+space"));
        struct Step {
            const char* what;
            const Song& song;
            const char* key;
            const char* request;
            const char* area;
        };
        const Step steps[] = {{"deck B", songs[0], "shift+Right", "deck 1", "B"},
                              {"deck A", songs[1], "shift+Left", "deck 0", "A"},
                              {"list", songs[2], "shift+Up", "prep", "prep"}};
        for (const Step& step : steps) {
            if (std::string(step.what) == "list" && !prog.list) continue;
            if (const KnownMiss* miss = known_miss(prog, desk, step.what)) {
                not_checked.push_back(name + ", " + step.what + ": " + miss->why);
                continue;
            }
            ASSERT_NO_FATAL_FAILURE(load_and_expect(step.song, QString::fromLatin1(step.key), QString::fromLatin1(step.request),
                                                    QString::fromLatin1(step.area), name + ", " + step.what, !kept_open));
        }
        // Every key was typed while the search window was the one being typed into.
        const QString key = traktor->line(QStringLiteral("key "), 0);
        EXPECT_TRUE(key.isEmpty()) << name << ": the DJ program got a key: " << key.toStdString();
    }
    if (!not_checked.empty()) {
        std::string list;
        for (const std::string& n : not_checked) list += "\n  " + n;
        GTEST_SKIP() << "steps the look does not manage yet, not checked:" << list;
    }
}

INSTANTIATE_TEST_SUITE_P(Desktops, DeckLoadOnDesktop,
                         ::testing::Values(Desktop{false, 0}, Desktop{false, 1}, Desktop{false, 2}, Desktop{true, 0},
                                           Desktop{true, 1}, Desktop{true, 2}),
                         [](const ::testing::TestParamInfo<Desktop>& info) {
                             return std::string(info.param.framed ? "Framed" : "Bare") +
                                    std::to_string(100 + 25 * info.param.scale_step);
                         });

// Where most DJs run their DJ program: maximised on a 1920×1080 screen above a 40-row taskbar
// (a 1920×1040 window) at 100 % and 125 %, and a 1366×768 laptop's maximised window at 100 %,
// under openbox. Every program: type a name, Shift+→; Ctrl+Space, the next name, Shift+←;
// Ctrl+Space, the next, Shift+↑, all without the mouse, and the stand-in receives exactly those
// drops.
struct WhereDjsAre {
    const char* name;
    int scale_step;
    QStringList window;
    int taskbar;
};
void PrintTo(const WhereDjsAre& w, std::ostream* os) { *os << w.name; }

class DeckLoadWhereDjsAre : public DeckLoadOnX11, public ::testing::WithParamInterface<WhereDjsAre> {};

TEST_P(DeckLoadWhereDjsAre, EveryProgramLoadsBothDecksAndItsList) {
    const WhereDjsAre where = GetParam();
    const double scale = 1.0 + 0.25 * where.scale_step;
    ASSERT_TRUE(set_root_dpi(int(96 * scale)));
    ASSERT_NO_FATAL_FAILURE(start_window_manager(where.taskbar));
    ASSERT_NO_FATAL_FAILURE(start_program(R"({"heb_rekordbox_asked": true})"));
    for (size_t i = 0; i < programs().size(); ++i) {
        const Program& prog = programs()[i];
        const unsigned seed = 40 + unsigned(i) + 7u * unsigned(where.scale_step);
        const std::string name = prog.layout.toStdString() + ", " + where.name + ", look " + std::to_string(seed);
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(
            start_dj(prog.name, prog.exe, prog.window, prog.layout, scale, where.window + QStringList{"--variant", QString::number(seed)}));
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), name + ", deck B"));
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), name + ", deck A"));
        if (prog.list) {
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"), name + ", list"));
        }
        EXPECT_TRUE(traktor->line(QStringLiteral("key "), 0).isEmpty()) << name << ": the DJ program got a key";
    }
}

const WhereDjsAre SCREENS[] = {
    {"maximised on 1920x1080 at 100 %", 0, {"--rect", "0,0,1920,1040", "--maximized"}, 40},
    {"maximised on 1920x1080 at 125 %", 1, {"--rect", "0,0,1920,1040", "--maximized"}, 40},
    {"a 1366x768 laptop's maximised window at 100 %", 0, {"--rect", "0,0,1366,728"}, 0},
};

std::string screen_name(const ::testing::TestParamInfo<WhereDjsAre>& info) {
    static const char* const names[] = {"Maximised100", "Maximised125", "Laptop1366"};
    return names[info.index];
}

INSTANTIATE_TEST_SUITE_P(Screens, DeckLoadWhereDjsAre, ::testing::ValuesIn(SCREENS), screen_name);

// A question the program raises by itself comes due while the DJ works: Rekordbox's one-time
// Hebrew offer not yet asked, and, for VirtualDJ at 150 %, the notice after an update. The DJ's
// whole sequence, each song in a fresh search window about a second after the last load: a name
// onto deck B, the next onto deck A, one into the list, then a song whose file was moved away.
// Every key goes where the DJ typed it (the search window has the keyboard before and after each
// name, the DJ program gets no key, each request names the song typed), the stand-in gets
// exactly the drops, and the question shows only once the search window has been left alone for
// the quiet spell, and then waits, unanswered, until the DJ comes back to the search window: then
// it steps back and the window takes the next name.
struct QuestionDue {
    const char* name;
    QString dj, exe;
    QStringList window;
    QString layout;
    int scale_step;
    const char* settings;
    QStringList args;
    QString what;   // the question's name in the log
    QString title;  // its box's title, a regular expression; empty: the only window of the program
    bool tag_list;  // Rekordbox fills its Tag List by its keys instead of a drop
};
struct QuestionCase {
    QuestionDue due;
    bool framed;
};
void PrintTo(const QuestionCase& c, std::ostream* os) { *os << c.due.name << (c.framed ? ", framed" : ", bare"); }

class QuestionBetweenLoads : public DeckLoadOnX11, public ::testing::WithParamInterface<QuestionCase> {};

TEST_P(QuestionBetweenLoads, ComesOnlyAfterTheQuietSpellAndTakesNoKeyOfTheSequence) {
    const QuestionCase c = GetParam();
    const QuestionDue& due = c.due;
    const double scale = 1.0 + 0.25 * due.scale_step;
    ASSERT_TRUE(set_root_dpi(int(96 * scale)));
    if (c.framed) {
        ASSERT_NO_FATAL_FAILURE(start_window_manager());
    }
    ASSERT_NO_FATAL_FAILURE(start_program(due.settings, due.args));
    QStringList extra;
    if (due.tag_list)
        for (const Song& s : songs) extra << QStringLiteral("--song") << s.title + QStringLiteral("|Test Artist|") + s.path;
    ASSERT_NO_FATAL_FAILURE(start_dj(due.dj, due.exe, due.window, due.layout, scale, extra));
    const QString shows = QStringLiteral("question ") + due.what + QStringLiteral(" shows");
    const auto nothing_asked_yet = [&](const std::string& step) {
        EXPECT_EQ(log_count(shows), 0) << step << ": the question came while the DJ worked\n" << log().toStdString();
        EXPECT_EQ(log_count(QStringLiteral(" steps back for the search window")), 0) << step;
        const QString key = traktor->line(QStringLiteral("key "), 0);
        EXPECT_TRUE(key.isEmpty()) << step << ": the DJ program got a key: " << key.toStdString();
    };
    const std::string name = std::string(due.name) + (c.framed ? ", framed" : ", bare");

    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), name + ", deck B"));
    nothing_asked_yet("deck B");
    QTest::qWait(1000);
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), name + ", deck A"));
    nothing_asked_yet("deck A");
    QTest::qWait(1000);
    if (due.tag_list) {
        request(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"));
        EXPECT_EQ(traktor->line(QStringLiteral("taglist "), 40000), QStringLiteral("taglist ") + songs[2].path) << log().toStdString();
        EXPECT_TRUE(wait_for([&] { return log_count(QStringLiteral("notify: שיר אחד נשלח ל-Tag List")) == 1; }, 20000))
            << log().toStdString();
    } else {
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"), name + ", list"));
    }
    nothing_asked_yet("list");
    QTest::qWait(1000);

    // The song on deck B is moved away: asked for again, it is told gone and nothing is dropped.
    const Song& gone = songs[0];
    QDir().mkpath(dir.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::rename(gone.path, dir.path() + QStringLiteral("/elsewhere/moved.mp3")));
    request(gone, QStringLiteral("shift+Left"), QStringLiteral("deck 0"));
    const QString told = QStringLiteral("כבר לא נמצא במחשב");
    ASSERT_TRUE(wait_for([&] { return log().contains(told); }, 10000)) << log().toStdString();
    EXPECT_TRUE(search_window_has_keys()) << windows_text().toStdString();
    nothing_asked_yet("moved file");
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1000).isEmpty()) << "a gone file was dropped";

    // The DJ closes the window and leaves it alone.
    press(QStringLiteral("Escape"));
    ASSERT_TRUE(wait_for([&] { return !search_window_shown(); }, 10000)) << windows_text().toStdString();
    QElapsedTimer left;
    left.start();
    ASSERT_TRUE(wait_for([&] { return log_count(shows) > 0; }, 60000)) << "the question never came\n" << log().toStdString();
    const qint64 after = left.elapsed();
    std::cout << "[figure] " << name << ": the question came " << after << " ms after the search window was left\n";
    // The program starts the spell at its first look after the window closed; the test saw the
    // window close a moment after that.
    EXPECT_GE(after, 28000) << "the question came before the quiet spell was over";
    // The question's windows, told apart from the search window (hidden now) by their ids.
    QStringList question_windows;
    ASSERT_TRUE(wait_for([&] { return !(question_windows = due.title.isEmpty() ? large_windows() : windows_named(due.title)).isEmpty(); },
                         10000))
        << windows_text().toStdString();
    const auto question_shown = [&] {
        const QStringList visible = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--classname"),
                                             QStringLiteral("djsorvane")})
                                        .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        return std::any_of(question_windows.begin(), question_windows.end(), [&](const QString& id) { return visible.contains(id); });
    };
    // Nobody answers it: it stays.
    QTest::qWait(1500);
    EXPECT_TRUE(question_shown()) << "the question closed by itself\n" << windows_text().toStdString();
    EXPECT_EQ(log_count(shows), 1);
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 0).isEmpty()) << "a drop nobody asked for";
    EXPECT_TRUE(traktor->line(QStringLiteral("key "), 0).isEmpty()) << "the DJ program got a key";

    // The DJ comes back for the next song while it shows: it steps back, unanswered, and the
    // search window has the keyboard for the name typed.
    press(QStringLiteral("ctrl+space"));
    ASSERT_TRUE(wait_for([&] { return !question_shown() && search_window_has_keys(); }, 10000)) << windows_text().toStdString();
    EXPECT_EQ(log_count(QStringLiteral("question ") + due.what + QStringLiteral(" steps back for the search window")), 1);
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"),
                                            name + ", deck B while the question showed", false));
    EXPECT_FALSE(question_shown()) << windows_text().toStdString();
    EXPECT_EQ(log_count(shows), 1) << "the question came back before the next quiet spell";
    EXPECT_TRUE(traktor->line(QStringLiteral("key "), 0).isEmpty()) << "the DJ program got a key";
}

const QuestionDue QUESTIONS_DUE[] = {
    {"Rekordbox's Hebrew offer", "Rekordbox", "rekordbox.exe", REKORDBOX_WINDOW, "rekordbox", 0, R"({"rb_tag_ready": true})", {},
     "offer_for_rekordbox", "Rekordbox$", true},
    {"the after-update notice, VirtualDJ at 150 %", "VirtualDJ", "virtualdj.exe", VIRTUALDJ_WINDOW, "virtualdj", 2, "{}",
     {"--updated"}, "show_updated", {}, false},
};

std::string question_case_name(const ::testing::TestParamInfo<QuestionCase>& info) {
    static const char* const names[] = {"Rekordbox100", "VirtualDj150"};
    return std::string(names[info.index / 2]) + (info.param.framed ? "Framed" : "Bare");
}

INSTANTIATE_TEST_SUITE_P(Questions, QuestionBetweenLoads,
                         ::testing::Values(QuestionCase{QUESTIONS_DUE[0], false}, QuestionCase{QUESTIONS_DUE[0], true},
                                           QuestionCase{QUESTIONS_DUE[1], false}, QuestionCase{QUESTIONS_DUE[1], true}),
                         question_case_name);

// The search window kept open (pinned): after each drop it has the keyboard again, so the DJ
// types the next name and presses the next key without touching the mouse, with and without a
// window manager; no key reaches the DJ program.
TEST_F(DeckLoadOnX11, AWindowKeptOpenTakesTheNextNameAfterEachDrop) {
    for (const bool framed : {false, true}) {
        SCOPED_TRACE(framed ? "framed" : "bare");
        ASSERT_TRUE(set_root_dpi(96));
        if (framed) {
            ASSERT_NO_FATAL_FAILURE(start_window_manager());
        }
        ASSERT_NO_FATAL_FAILURE(start_program(R"({"pinned": true})"));
        ASSERT_NO_FATAL_FAILURE(start_traktor(QStringLiteral("normal"), 1.0));
        press(QStringLiteral("ctrl+space"));
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"),
                                                "kept open, deck B", false));
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"),
                                                "kept open, deck A", false));
        ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"),
                                                "kept open, list", false));
        EXPECT_TRUE(traktor->line(QStringLiteral("key "), 0).isEmpty()) << "the DJ program got a key";
        if (!framed) {
            // The second round under openbox starts from a fresh program and stand-in.
            traktor.reset();
            program.kill();
            program.waitForFinished(5000);
        }
    }
}

// A song whose file was moved away after the scan is never offered to the DJ program: the DJ is
// told which song is gone, its row leaves the list, and the library no longer finds it.
TEST_F(DeckLoadOnX11, ASongWhoseFileIsGoneIsNotDroppedAndLeavesTheList) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program(R"({"pinned": true})"));
    ASSERT_NO_FATAL_FAILURE(start_traktor(QStringLiteral("normal"), 1.0));
    const Song& gone = songs[0];
    QDir().mkpath(dir.path() + QStringLiteral("/elsewhere"));
    ASSERT_TRUE(QFile::rename(gone.path, dir.path() + QStringLiteral("/elsewhere/moved.mp3")));

    press(QStringLiteral("ctrl+space"));
    request(gone, QStringLiteral("shift+Right"), QStringLiteral("deck 1"), false);
    const QString told = QStringLiteral("כבר לא נמצא במחשב");
    ASSERT_TRUE(wait_for([&] { return log().contains(told); }, 10000)) << log().toStdString();
    EXPECT_TRUE(last_line(told).contains(gone.title)) << last_line(told).toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 2000).isEmpty()) << "a gone file was dropped";
    EXPECT_EQ(log_count(QStringLiteral("drag start ")), 0);

    // The row left the list at once, and the song is not found again.
    const QString asked = QStringLiteral("load deck 1 tracks=");
    int n = log_count(asked);
    press(QStringLiteral("shift+Right"));
    ASSERT_TRUE(wait_for([&] { return log_count(asked) > n; }, 10000)) << log().toStdString();
    EXPECT_TRUE(last_line(asked).contains(QStringLiteral(" tracks=0 "))) << last_line(asked).toStdString();
    // Nothing was dragged, so the window never left and the name stays in the box as typed: the
    // DJ clears it by keys (Ctrl+A marks the rows in this window, not the text).
    const auto clear_box = [&] {
        press(QStringLiteral("shift+Home"));
        press(QStringLiteral("BackSpace"));
    };
    clear_box();
    xdotool({QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), gone.title.left(10)});
    QTest::qWait(1000);
    n = log_count(asked);
    press(QStringLiteral("shift+Right"));
    ASSERT_TRUE(wait_for([&] { return log_count(asked) > n; }, 10000)) << log().toStdString();
    EXPECT_TRUE(last_line(asked).contains(QStringLiteral(" tracks=0 "))) << last_line(asked).toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1000).isEmpty());

    // The other songs still load.
    clear_box();
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"),
                                            "after a gone file, deck A", false));
}

}  // namespace
