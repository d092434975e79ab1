// The main job of the program, end to end, in the cases each of its own: a second request while
// a drag runs, a deck the window does not show, the other programs' second layouts and closed
// lists, Rekordbox's Tag List filled by its keys, and Serato's loads judged from its session file.
// Every program in its main layout, at every scale, framed or not: deck_desktop_test.cpp.
#include "e2e/deck_fixture.h"

using namespace quarlo;
using namespace quarlo::test;

// A second request while the first one's drag runs is not a second load.
TEST_F(DeckLoadOnX11, ASecondRequestDuringTheDragIsNotASecondLoad) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(start_traktor(QStringLiteral("normal"), 1.0));
    request(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"));
    press(QStringLiteral("shift+Right"));
    const auto drop = parse_drop(traktor->line(QStringLiteral("drop "), 30000));
    ASSERT_TRUE(drop) << log().toStdString();
    EXPECT_EQ(drop->area, QStringLiteral("B"));
    EXPECT_EQ(drop->path, songs[1].path);
    ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("drag result ")) > drags; }, 10000));
    drags = log_count(QStringLiteral("drag result "));
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 2000).isEmpty()) << "a second drop";
    EXPECT_EQ(log_count(QStringLiteral("drag start ")), drags);
}

TEST_F(DeckLoadOnX11, ADeckTheWindowDoesNotShowIsToldAndNothingIsDropped) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    ASSERT_NO_FATAL_FAILURE(start_traktor(QStringLiteral("mixed"), 1.0, {QStringLiteral("--cover"), QStringLiteral("B")}));
    request(songs[0], QStringLiteral("shift+Right"), QStringLiteral("deck 1"));
    // What the DJ is told: the deck is not on the screen, and one hand drag would teach it.
    const QString told = QStringLiteral("notify: דק B לא מוצג עכשיו במסך של Traktor, אז לא טענתי. גרור פעם אחת את השיר "
                                        "בעכבר לדק B — ואז Shift ילמד את המקום.");
    ASSERT_TRUE(wait_for([&] { return log().contains(told); }, 20000)) << log().toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1500).isEmpty());
    EXPECT_EQ(log_count(QStringLiteral("drag start ")), 0);
    // Deck A is still found and loaded.
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), "mixed, B covered, deck A"));
}

// The other three programs' second layouts (the desktop set draws their first ones), at 100 %:
// Shift+← and Shift+→ drop on decks 1 and 2, Shift+↑ into Serato's Prepare and VirtualDJ's Automix
// list; a closed list is told, not dropped on. Rekordbox's Tag List is filled by keys: see its
// own test.
void quarlo::test::DeckLoadOnX11::run_other_programs(double scale) {
    struct Program {
        QString name, exe;
        QStringList window;
        QStringList layouts;
        bool list;  // Shift+↑ drops into a list (Rekordbox fills its Tag List by keys instead)
        QString closed_told;
    };
    const std::vector<Program> programs = {
        {"Rekordbox", "rekordbox.exe", REKORDBOX_WINDOW, {"rekordbox-export"}, false, {}},
        {"Serato", "Serato DJ Pro.exe", SERATO_WINDOW, {"serato-off"}, true,
         QStringLiteral("notify: רשימת Prepare לא פתוחה ב-Serato.")},
        {"VirtualDJ", "virtualdj.exe", VIRTUALDJ_WINDOW, {"virtualdj-paused"}, true,
         QStringLiteral("notify: רשימת AUTOMIX לא פתוחה ב-VirtualDJ.")},
    };
    ASSERT_TRUE(set_root_dpi(int(96 * scale)));
    // The one-time Hebrew offer for Rekordbox is taken as answered: its question box would take the
    // front from Rekordbox whenever the search window had been left alone a while.
    djfiles::write_file(dir.path() + QStringLiteral("/roaming/Quarlo/settings.json"), R"({"heb_rekordbox_asked": true})");
    ASSERT_NO_FATAL_FAILURE(start_program());
    const std::string at = " at " + QString::number(scale).toStdString();
    for (const Program& prog : programs) {
        for (const QString& layout : prog.layouts) {
            const std::string name = layout.toStdString() + at;
            ASSERT_NO_FATAL_FAILURE(start_dj(prog.name, prog.exe, prog.window, layout, scale));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), name + ", deck 1"));
            ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), name + ", deck 2"));
            if (prog.list) {
                ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral("prep"), name + ", list"));
            }
        }
        if (prog.closed_told.isEmpty()) continue;
        ASSERT_NO_FATAL_FAILURE(start_dj(prog.name, prog.exe, prog.window, prog.layouts.front(), scale, {"--prep", "closed"}));
        const int told = log_count(prog.closed_told);
        request(songs[2], QStringLiteral("shift+Up"), QStringLiteral("prep"));
        EXPECT_TRUE(wait_for([&] { return log_count(prog.closed_told) > told; }, 20000)) << log().toStdString();
        EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 1500).isEmpty()) << prog.name.toStdString() << ": dropped on a closed list";
    }
}

TEST_F(DeckLoadOnX11, RekordboxSeratoAndVirtualDjOtherLayoutsAndClosedLists) { run_other_programs(1.0); }

// Shift+↑ in Rekordbox drives Rekordbox's own keys: the search box filters its list down to the
// song, a click selects it, the add key puts it on the Tag List, and the search is emptied again.
// Nothing is dropped.
TEST_F(DeckLoadOnX11, RekordboxFillsItsTagListThroughItsKeys) {
    // The DJ has confirmed once that Rekordbox's add command has the program's key, and has
    // already answered the one-time Hebrew offer for Rekordbox, whose question box would take the
    // front from Rekordbox whenever the search window had been left alone a while.
    djfiles::write_file(dir.path() + QStringLiteral("/roaming/Quarlo/settings.json"),
                        R"({"rb_tag_ready": true, "heb_rekordbox_asked": true})");
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    QStringList collection;
    for (const Song& s : songs) collection << QStringLiteral("--song") << s.title + QStringLiteral("|Test Artist|") + s.path;
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Rekordbox"), QStringLiteral("rekordbox.exe"), REKORDBOX_WINDOW,
                                     QStringLiteral("rekordbox"), 1.0, collection));
    const QString told = QStringLiteral("notify: שיר אחד נשלח ל-Tag List");
    const Song& song = songs[2];
    request(song, QStringLiteral("shift+Up"), QStringLiteral("prep"));
    EXPECT_EQ(traktor->line(QStringLiteral("taglist "), 40000), QStringLiteral("taglist ") + song.path) << log().toStdString();
    ASSERT_TRUE(wait_for([&] { return log_count(told) == 1; }, 20000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("rekordbox tag list: key sent for ") + song.path));
    // The search found the song alone, and the box was emptied afterwards: the whole list again.
    QStringList searches;
    for (QString line; !(line = traktor->line(QStringLiteral("search "), 200)).isEmpty();) searches << line;
    EXPECT_TRUE(searches.contains(QStringLiteral("search Velvet Yodel Test Artist -> 1"))) << searches.join(u'\n').toStdString();
    EXPECT_EQ(searches.value(searches.size() - 1), QStringLiteral("search  -> 7"))
        << searches.join(u'\n').toStdString() << '\n' << log().toStdString();
    EXPECT_TRUE(traktor->line(QStringLiteral("taglist "), 500).isEmpty()) << "a song added twice";
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 500).isEmpty()) << "Rekordbox's Tag List is filled by keys, not by a drop";

    // The whole selection in one request: every song searched and added once, in the list's
    // order, and the DJ told once with the number sent.
    ASSERT_TRUE(wait_for([&] { return !search_window_shown(); }, 10000)) << windows_text().toStdString();
    request_typed(QStringLiteral("Test Artist"), 2, QStringLiteral("shift+Up"), QStringLiteral("prep"), QStringLiteral(" tracks=3 "));
    QStringList added;
    for (QString line; added.size() < 3 && !(line = traktor->line(QStringLiteral("taglist "), 40000)).isEmpty();)
        added << line.mid(8);
    QStringList expected;
    for (const Song& s : songs) expected << s.path;
    QStringList added_sorted = added;
    added_sorted.sort();
    expected.sort();
    EXPECT_EQ(added_sorted, expected) << log().toStdString();
    ASSERT_TRUE(wait_for([&] { return log_count(QStringLiteral("notify: 3 שירים נשלחו ל-Tag List")) == 1; }, 20000))
        << log().toStdString();
    const QStringList lines = log().split(QLatin1Char('\n'));
    QStringList keyed;
    for (const QString& line : lines)
        if (const qsizetype at = line.indexOf(QStringLiteral("rekordbox tag list: key sent for ")); at >= 0)
            keyed << line.mid(at + 33).trimmed();
    EXPECT_EQ(keyed.mid(1), added) << "Rekordbox got the adds in the order they were sent";
    EXPECT_TRUE(traktor->line(QStringLiteral("taglist "), 500).isEmpty()) << "a song added twice";
    EXPECT_TRUE(traktor->line(QStringLiteral("drop "), 500).isEmpty());
}

// Serato is judged from its own live session file, not from how the drag ended: a song Serato
// wrote down is taken, a drop onto a playing deck (which Serato accepts and ignores) is a miss
// that the DJ is told about.
TEST_F(DeckLoadOnX11, SeratoLoadsAreJudgedFromItsSessionFile) {
    ASSERT_TRUE(set_root_dpi(96));
    ASSERT_NO_FATAL_FAILURE(start_program());
    const QStringList files{QStringLiteral("--serato-home"), home()};
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Serato"), QStringLiteral("Serato DJ Pro.exe"), SERATO_WINDOW,
                                     QStringLiteral("serato"), 1.0, files));
    const QString taken = QStringLiteral("serato: deck %1 has the song (Serato's live record)");
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[0], QStringLiteral("shift+Left"), QStringLiteral("deck 0"), QStringLiteral("A"), "serato, deck 1"));
    EXPECT_FALSE(traktor->line(QStringLiteral("session 1 ") + songs[0].path, 2000).isEmpty());
    EXPECT_TRUE(wait_for([&] { return log_count(taken.arg(QLatin1Char('A'))) == 1; }, 10000)) << log().toStdString();
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[1], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), "serato, deck 2"));
    EXPECT_TRUE(wait_for([&] { return log_count(taken.arg(QLatin1Char('B'))) == 1; }, 10000)) << log().toStdString();

    // Deck 2 plays: the drop lands but Serato writes nothing, so after its last check the loader
    // calls it a miss, although the drag ended with Copy.
    ASSERT_NO_FATAL_FAILURE(start_dj(QStringLiteral("Serato"), QStringLiteral("Serato DJ Pro.exe"), SERATO_WINDOW,
                                     QStringLiteral("serato"), 1.0, files + QStringList{"--playing", "B"}));
    const QString missed = QStringLiteral("notify: השיר לא נכנס לדק 2. נסה לגרור אותו בעכבר.");
    ASSERT_NO_FATAL_FAILURE(load_and_expect(songs[2], QStringLiteral("shift+Right"), QStringLiteral("deck 1"), QStringLiteral("B"), "serato, deck 2 playing"));
    EXPECT_TRUE(wait_for([&] { return log_count(missed) == 1; }, 10000)) << log().toStdString();
    EXPECT_TRUE(log().contains(QStringLiteral("serato: deck B did not get the drop"))) << log().toStdString();
    EXPECT_EQ(log_count(taken.arg(QLatin1Char('B'))), 1);
}
