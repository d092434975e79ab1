// The search window's first opening after the program starts, and the later ones: from the
// shortcut key to the window on the screen, holding the keyboard, its picture finished; on a bare
// X server and under openbox, at 100 and 125 %, with a Traktor collection of a few thousand songs.
// The figures go to the log; what is judged is only that each opening happens.
#include "e2e/deck_fixture.h"
#include "e2e/opening_probe.h"
#include "support/song_library.h"

#include <algorithm>

using namespace quarlo;
using namespace quarlo::test;

namespace {

struct OpeningDesk {
    bool framed;
    int percent;
};
void PrintTo(const OpeningDesk& d, std::ostream* os) { *os << (d.framed ? "framed" : "bare") << " at " << d.percent << " %"; }

class FirstOpening : public DeckLoadOnX11, public ::testing::WithParamInterface<OpeningDesk> {
protected:
    // A collection.nml where the program looks for Traktor's, with `count` generated songs.
    void write_collection(std::size_t count) {
        QByteArray nml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NML VERSION=\"19\"><COLLECTION ENTRIES=\"" +
                         QByteArray::number(qulonglong(count)) + "\">";
        for (const TrackPtr& t : generated_library(count)) {
            const QString file = t->path.mid(t->path.lastIndexOf(QLatin1Char('\\')) + 1);
            const QString folder = t->path.mid(3, t->path.size() - file.size() - 4).replace(QLatin1Char('\\'), QStringLiteral("/:"));
            nml += QStringLiteral("<ENTRY TITLE=\"%1\" ARTIST=\"%2\"><LOCATION DIR=\"/:%3/:\" FILE=\"%4\" VOLUME=\"C:\"/>"
                                  "<INFO PLAYCOUNT=\"%5\"/><TEMPO BPM=\"%6\"/></ENTRY>")
                       .arg(djfiles::xml_escaped(t->title), djfiles::xml_escaped(t->artist), djfiles::xml_escaped(folder),
                            djfiles::xml_escaped(file))
                       .arg(t->playcount)
                       .arg(t->bpm)
                       .toUtf8();
        }
        nml += "</COLLECTION></NML>";
        djfiles::write_file(home() + QStringLiteral("/Documents/Native Instruments/Traktor 3.11.0/collection.nml"), nml);
    }
};

double median_ms(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

TEST_P(FirstOpening, TheShortcutOpensTheWindowWithTheKeyboardEachTime) {
    const OpeningDesk desk = GetParam();
    const std::string name = (desk.framed ? "framed " : "bare ") + std::to_string(desk.percent) + " %";
    ASSERT_TRUE(set_root_dpi(96 * desk.percent / 100));
    if (desk.framed) start_window_manager();
    write_collection(3000);

    QElapsedTimer started;
    started.start();
    start_program();
    std::cout << "[figure] " << name << ": start to waiting in the tray " << started.elapsed() << " ms\n";
    start_traktor(QStringLiteral("normal"), desk.percent / 100.0);
    ASSERT_TRUE(wait_for([&] { return log().contains(QStringLiteral("Loaded 3000 Traktor entries")); }, 30000)) << log().toStdString();
    const long pid = long(program.processId());
    // A DJ presses the shortcut once the DJ program is up to play, seconds after it started.
    QTest::qWait(3000);

    const OpeningTimes first = time_opening(pid);
    ASSERT_TRUE(first.ok) << name << ": " << first.why << "\n" << windows_text().toStdString() << log().toStdString();
    std::cout << "[figure] " << name << ": first search window after start: " << qRound(first.total_ms()) << " ms (keyboard "
              << qRound(first.keys_ms) << " ms, picture " << qRound(first.painted_ms) << " ms)\n";

    std::vector<double> later;
    for (int i = 0; i < 3; ++i) {
        press(QStringLiteral("Escape"));
        ASSERT_TRUE(wait_for([&] { return !search_window_shown(); }, 10000)) << windows_text().toStdString();
        QTest::qWait(500);
        const OpeningTimes t = time_opening(pid);
        ASSERT_TRUE(t.ok) << name << ", opening " << i + 2 << ": " << t.why << "\n" << windows_text().toStdString();
        later.push_back(t.total_ms());
    }
    std::cout << "[figure] " << name << ": later search windows: median " << qRound(median_ms(later)) << " ms\n";
    EXPECT_FALSE(log().contains(QStringLiteral("Uncaught"))) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, FirstOpening,
                         ::testing::Values(OpeningDesk{false, 100}, OpeningDesk{false, 125}, OpeningDesk{true, 100},
                                           OpeningDesk{true, 125}));

class ShortcutAtTheStart : public DeckLoadOnX11, public ::testing::WithParamInterface<bool> {};

// A DJ who presses the shortcut as soon as the DJ program is up meets the search window's
// one-time preparation, and the ready message's balloon showing over everything: the window must
// still take the keyboard from the DJ program, and keep it.
TEST_P(ShortcutAtTheStart, TheWindowTakesTheKeyboardFromTheDjProgram) {
    const bool framed = GetParam();
    if (framed) start_window_manager();
    start_program();
    const int before = log_count(QStringLiteral("activated ("));
    traktor = std::make_unique<StandInProcess>(
        QStringLiteral(QUARLO_DJ_STANDIN_EXE), QStringLiteral("Traktor.exe"),
        TRAKTOR_WINDOW + QStringList{"--rect", "40,30,1800,1000", "--layout", "normal", "--scale", "1"});
    ASSERT_TRUE(traktor->id) << "the stand-in did not start";
    ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("activated (")) > before; }, 20000)) << log().toStdString();

    const OpeningTimes t = time_opening(long(program.processId()));
    ASSERT_TRUE(t.ok) << t.why << "\n" << windows_text().toStdString() << log().toStdString();
    std::cout << "[figure] " << (framed ? "framed" : "bare") << ": search window at the DJ program's start: "
              << qRound(t.total_ms()) << " ms (keyboard " << qRound(t.keys_ms) << " ms); "
              << last_line(QStringLiteral("search window prepared")).toStdString() << "\n";
    EXPECT_TRUE(search_window_has_keys()) << windows_text().toStdString();
    // The case is only this one while the preparation does come first.
    EXPECT_TRUE(log().contains(QStringLiteral("search window prepared"))) << log().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Desktops, ShortcutAtTheStart, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) { return p.param ? "framed" : "bare"; });

}  // namespace
