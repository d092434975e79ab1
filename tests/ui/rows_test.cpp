// The result table's rows as the model gives them (texts, colours, tooltips, key marks), the
// header sort, and the lists of the matches and new-songs views.
#include "text/bidi.h"
#include "text/keys.h"
#include "ui/palette.h"
#include "ui/result_model.h"
#include "ui/view_rules.h"

#include "u8_text.h"

#include <QDateTime>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <limits>

namespace quarlo::ui {
namespace {

using test::u8;

// The path is filled from the title because rows are told apart by path, so tracks sharing a title
// need explicit paths. Finalizing has to come before the move, since the shared track is const
// from then on.
TrackPtr song(Track t) {
    if (t.path.isEmpty()) t.path = QStringLiteral("C:\\Music\\") + t.title + QStringLiteral(".mp3");
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

// A zero tempo or an empty key stands for a missing value. Being in the collection keeps the name
// cell in its default colour, so colour checks on these rows see no dimming.
TrackPtr local(const QString& title, double bpm = 0, const QString& key = {}, std::int64_t plays = 0) {
    return song(Track{.title = title, .artist = QStringLiteral("Artist"), .bpm = bpm, .key = key, .playcount = plays,
                      .in_traktor = true});
}

QStringList titles(const std::vector<TrackPtr>& rows) {
    QStringList out;
    for (const auto& t : rows) out << t->title;
    return out;
}

TEST(UiRows, CellsOfEachKindOfRow) {
    // The tempo 127.6 must show rounded as 128, and 5 × 1,048,576 bytes as "5.0MB". An MP3 at 128
    // kbps brings the warning sign in the format cell.
    const TrackPtr prepped = song(Track{.path = QStringLiteral("C:\\Music\\Prep.mp3"), .title = QStringLiteral("Prep"),
                                        .artist = QStringLiteral("A"), .bpm = 127.6, .key = QStringLiteral("Am"),
                                        .playcount = 3, .bitrate = 128, .in_traktor = true,
                                        .size = 5 * 1'048'576});
    // The tempo and key are set on purpose: a Telegram row must leave both cells blank even when
    // it has values. The size is 11.5 × 1,048,576 bytes, shown without decimals as "12MB".
    const TrackPtr tg = song(Track{.path = QStringLiteral("Tg Song.flac"), .title = QStringLiteral("Tg Song"),
                                   .artist = QStringLiteral("B"), .bpm = 120, .key = QStringLiteral("C"),
                                   .source = QStringLiteral("telegram"),
                                   .tg = telegram_post({.msg = 7, .chat = 1, .group = QStringLiteral("<b>Group</b>")}),
                                   .size = 12'058'624});
    const TrackPtr idea = song(Track{.path = QStringLiteral("Idea"), .title = QStringLiteral("Idea"),
                                     .artist = QStringLiteral("C"), .source = QStringLiteral("world")});
    const TrackPtr list = song(Track{.path = QStringLiteral("deezer:42"), .title = QStringLiteral("Hits"),
                                     .artist = QStringLiteral("Me"), .source = QStringLiteral("playlist")});
    // A playlist from a source the model has no mark for, with no owner and no counts, covers the
    // fallbacks.
    const TrackPtr odd_list = song(Track{.path = QStringLiteral("vimeo:1"), .title = QStringLiteral("Odd"),
                                         .source = QStringLiteral("playlist")});

    auto reasons = std::make_shared<Reasons>();
    reasons->set(prepped, QStringLiteral("old"));
    reasons->set(idea, QString());  // an empty reason adds nothing
    reasons->set(prepped, QStringLiteral("⭐ why"));  // the last one set counts
    // Playlist cells come from these records, looked up by track. A follower count of 0 is known
    // and shown as "👥 0", while a missing one leaves the cell blank. A missing song count reads as
    // 0.
    auto lists = std::make_shared<PlaylistRecords>();
    (*lists)[list] = PlaylistRecord{QStringLiteral("deezer"), QStringLiteral("Hits"), QStringLiteral("Me"), 25, 0};
    (*lists)[odd_list] = PlaylistRecord{QStringLiteral("vimeo"), QStringLiteral("Odd"), {}, std::nullopt, std::nullopt};

    ResultModel m;
    FillContext ctx;
    // With several groups in play, a Telegram row's name ends with its group. The shopping list
    // below turns this off and the ending goes away.
    ctx.many_groups = true;
    // The spelling differs from the track's path in slashes and letter case, so the ✓ appears only
    // if both sides go through the same path key.
    ctx.prep_added = {library::path_key(QStringLiteral("c:/music/prep.MP3"))};
    ctx.dim = QColor(CHAMP);
    m.set_rows({prepped, tg, idea, list, odd_list}, reasons, lists, ctx);

    const QStringList local_cells = {u8("✓ ") + prepped->display + u8("   ⭐ why"), "128", "Am", "3", u8("⚠ MP3 128"),
                                     "5.0MB"};
    const QStringList tg_cells = {u8("📥  ") + tg->display + u8("   · <b>Group</b>"), "", "", "", u8("טלגרם FLAC"), "12MB"};
    const QStringList world_cells = {u8("🌍  ") + idea->display, "", "", "", u8("רעיון"), ""};
    const QStringList list_cells = {u8("🟣  Hits   · Me"), "", "", "", u8("25 שירים"), u8("👥 0")};
    const QStringList odd_cells = {u8("  Odd"), "", "", "", u8("0 שירים"), ""};
    // The lists follow the column order: song, tempo, key, plays, format, size. The loop indexes
    // them up to COL_COUNT, so a new column needs a text in each list.
    const QStringList* rows[] = {&local_cells, &tg_cells, &world_cells, &list_cells, &odd_cells};
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < COL_COUNT; ++c) EXPECT_EQ(m.text(r, c), (*rows[r])[c]) << r << "," << c;

    // Colours: the low-quality format, every Telegram and world cell, the playlist's source colour.
    EXPECT_FALSE(m.foreground(0, COL_SONG).isValid());  // in Traktor's collection
    // The warning colour belongs to the format cell; the name in the same row keeps the default
    // colour.
    EXPECT_EQ(m.foreground(0, COL_FORMAT).value<QColor>(), LOW_Q_COLOR);
    EXPECT_EQ(m.foreground(1, COL_SIZE).value<QColor>(), TG_COLOR);
    EXPECT_EQ(m.foreground(2, COL_BPM).value<QColor>(), WORLD_COLOR);
    EXPECT_EQ(m.foreground(3, COL_SONG).value<QColor>(), QColor("#a238ff"));
    EXPECT_EQ(m.foreground(3, COL_SIZE).value<QColor>(), QColor(CHAMP));
    // An unknown source has no colour of its own and falls back to this one.
    EXPECT_EQ(m.foreground(4, COL_SONG).value<QColor>(), QColor(SP_GREEN));

    // The path is wrapped as left-to-right text, so that the Hebrew line above it does not reorder
    // its parts on screen.
    EXPECT_EQ(m.tooltip(0, COL_SONG), u8("✓ כבר הוספת ל-Preparation היום\n") + bidi::ltr(prepped->path));
    EXPECT_EQ(m.tooltip(0, COL_FORMAT),
              u8("איכות נמוכה (128kbps) — במערכת הגברה זה יישמע עמום.\nכדאי להחליף בקובץ 320 או WAV."));
    EXPECT_EQ(m.tooltip(1, COL_SONG), u8("לא קיים אצלך במחשב — Enter להורדה מ-<b>Group</b>"));
    // A group name that looks like markup reaches the tooltip as the text it is.
    const QString shown = m.data(m.index(1, COL_SONG), Qt::ToolTipRole).toString();
    QTextDocument doc;
    // The view gets the tooltip as rich text. Reading it back as HTML must return the plain
    // tooltip; unescaped, the group's tags would be taken as markup and vanish from the text.
    doc.setHtml(shown);
    EXPECT_EQ(doc.toPlainText(), m.tooltip(1, COL_SONG));
    EXPECT_EQ(m.tooltip(2, COL_SONG), u8("אין לך את השיר הזה (גם לא בטלגרם) — Enter מחפש אותו"));
    EXPECT_EQ(m.tooltip(3, COL_SONG), u8("Enter פותח את הפלייליסט כרשימת קניות"));

    // In a playlist's shopping list, outside songs are missing ones.
    ctx.shopping_list = true;
    ctx.many_groups = false;
    // Null reasons and playlist records are allowed and add nothing. The new rows replace the old
    // five, so the Telegram song is now row 0 and the world song row 1.
    m.set_rows({tg, idea}, nullptr, nullptr, ctx);
    EXPECT_EQ(m.text(0, COL_SONG), u8("📥  ") + tg->display);
    EXPECT_EQ(m.text(1, COL_SONG), u8("❌  ") + idea->display);
    EXPECT_EQ(m.text(1, COL_FORMAT), u8("חסר"));
}

TEST(UiRows, DimNameOutsideEveryCollection) {
    // It is neither in the collection nor from an outside source, which is the case that dims a
    // name.
    const TrackPtr loose = song(Track{.title = QStringLiteral("Loose"), .artist = QStringLiteral("A")});
    ResultModel m;
    FillContext ctx;
    ctx.dim = QColor(CHAMP);
    m.set_rows({loose}, nullptr, nullptr, ctx);
    EXPECT_EQ(m.foreground(0, COL_SONG).value<QColor>(), QColor(CHAMP));
    // Dimming stops at the name; the other cells of the row keep the default colour.
    EXPECT_FALSE(m.foreground(0, COL_BPM).isValid());
    EXPECT_EQ(m.tooltip(0, COL_SONG), bidi::ltr(loose->path));
}

TEST(UiRows, KeyMarksFollowTheSongPlaying) {
    // On the Camelot wheel Am is 8A, Em 9A and Bm 10A. Against a playing Am that gives the same
    // key, a neighbour one step away, and one two steps away that gets no mark. "x1" has no place
    // on the wheel.
    const TrackPtr same = local("Same", 128, "Am"), near = local("Near", 128, "Em"), far = local("Far", 128, "Bm"),
                   raw = local("Raw", 128, "x1"), tg = song(Track{.title = QStringLiteral("Tg"), .key = QStringLiteral("Am"),
                                                                  .source = QStringLiteral("telegram")});
    ResultModel m;
    FillContext ctx;
    ctx.play_key = QStringLiteral("Am");
    m.set_rows({same, near, far, raw, tg}, nullptr, nullptr, ctx);
    EXPECT_EQ(m.data(m.index(0, COL_KEY), KEY_MATCH_ROLE).toInt(), 2);
    EXPECT_EQ(m.tooltip(0, COL_KEY), u8("אותו סולם כמו השיר שמתנגן (Am)"));
    EXPECT_EQ(m.data(m.index(1, COL_KEY), KEY_MATCH_ROLE).toInt(), 1);
    EXPECT_EQ(m.tooltip(1, COL_KEY), u8("מתאים לסולם של השיר שמתנגן (Am)"));
    // An unmarked row gives the view an invalid value through the role, not a 0, though key_match
    // itself returns 0.
    EXPECT_FALSE(m.data(m.index(2, COL_KEY), KEY_MATCH_ROLE).isValid());
    EXPECT_FALSE(m.data(m.index(3, COL_KEY), KEY_MATCH_ROLE).isValid());
    EXPECT_EQ(m.key_match(4), 0);  // Telegram rows are never marked
    EXPECT_EQ(m.text(4, COL_KEY), "");

    ctx.play_key.clear();
    // The same song was marked 2 a moment ago; with no playing key, both its mark and its tooltip
    // must go.
    m.set_rows({same}, nullptr, nullptr, ctx);
    EXPECT_EQ(m.key_match(0), 0);
    EXPECT_EQ(m.tooltip(0, COL_KEY), "");
}

TEST(UiRows, HeaderSort) {
    // The Telegram song has a tempo of 100, yet its cell is blank, so it must sort as a row
    // without a value and not between 90 and 120.
    const TrackPtr a = local("a", 128, "Am", 0), b = local("b", 0, "", 5), c = local("c", 120, "C", 2),
                   d = local("d", 128, "Am", 1), e = local("e", 90, "x1", 0),
                   t = song(Track{.title = QStringLiteral("t"), .bpm = 100, .source = QStringLiteral("telegram")});
    const std::vector<TrackPtr> rows = {a, b, c, d, t, e};
    // With no column chosen, the rows keep the order they came in.
    EXPECT_EQ(titles(sorted_rows(rows, std::nullopt, false)), QStringList({"a", "b", "c", "d", "t", "e"}));
    // Equal tempos keep their order both ways; rows without a value follow in their own order.
    EXPECT_EQ(titles(sorted_rows(rows, COL_BPM, false)), QStringList({"e", "c", "a", "d", "b", "t"}));
    // This is not the ascending list reversed: a stays before d at 128, and b and t stay last.
    EXPECT_EQ(titles(sorted_rows(rows, COL_BPM, true)), QStringList({"a", "d", "c", "e", "b", "t"}));
    // Keys by their Camelot place: C is 8B, Am 8A; a key without a place sorts with the rest.
    EXPECT_EQ(titles(sorted_rows(rows, COL_KEY, false)), QStringList({"a", "d", "c", "b", "t", "e"}));
    // Turning the direction swaps 8B and 8A but leaves the rows without a place at the end, in
    // their incoming order.
    EXPECT_EQ(titles(sorted_rows(rows, COL_KEY, true)), QStringList({"c", "a", "d", "b", "t", "e"}));
    // Here a, t and e have no plays to rank by, so they close the list in their incoming order.
    EXPECT_EQ(titles(sorted_rows(rows, COL_PLAYS, true)), QStringList({"b", "c", "d", "a", "t", "e"}));
}

TEST(UiRows, MatchesAroundAReference) {
    const TrackPtr ref = local("ref", 128, "Am");
    // Same title, tempo and key are no reason to drop a song: this one lies at another path, so it
    // stays a match.
    const TrackPtr copy = song(Track{.path = QStringLiteral("D:\\Other\\ref.mp3"), .title = QStringLiteral("copy"),
                                     .bpm = 128, .key = QStringLiteral("Am")});
    // This path is the reference's own in another spelling, so the song must be left out as the
    // reference itself.
    const TrackPtr self = song(Track{.path = QStringLiteral("c:/music/REF.mp3"), .title = QStringLiteral("self"),
                                     .bpm = 128, .key = QStringLiteral("Am")});
    // The limits are tested from both sides: 133 is 5 away and stays, 133.5 is 5.5 away and goes.
    // Double tempo is measured against 256, so 254 is 2 away and stays, while 250 is 6 away and
    // goes. Songs without a tempo, Telegram songs and keys two steps away are left out too.
    const std::vector<TrackPtr> lib = {
        local("am124", 124, "Am"), local("em128", 128, "Em"), local("c126", 126, "C"), local("bm128", 128, "Bm"),
        local("am133", 133, "Am"), local("am1335", 133.5, "Am"), local("am64", 64, "Am"), local("am254", 254, "Am"),
        local("am250", 250, "Am"), local("am130", 130, "Am", 1), local("am1305", 130.5, "Am", 9),
        local("nobpm", 0, "Am"), song(Track{.title = QStringLiteral("tg"), .bpm = 128, .key = QStringLiteral("Am"),
                                            .source = QStringLiteral("telegram")}),
        self, copy,
    };
    const std::vector<Match> m = find_matches(*ref, lib);
    QStringList got;
    for (const auto& [track, why] : m) got << track->title + QLatin1Char('|') + why;
    // Same-key songs come first, even one 5 away ahead of a related key at the exact tempo. Within
    // each group the nearer tempo leads, then the higher play count, then library order. So am254,
    // 2 away with no plays, follows am130, and am64 precedes copy.
    EXPECT_EQ(got, QStringList({
                       u8("am64|🎯 אותו סולם · חצי BPM"),
                       u8("copy|🎯 אותו סולם"),
                       u8("am1305|🎯 אותו סולם"),  // 2.5 counts as 2: the more played first
                       u8("am130|🎯 אותו סולם"),
                       u8("am254|🎯 אותו סולם · BPM כפול"),
                       u8("am124|🎯 אותו סולם"),
                       u8("am133|🎯 אותו סולם"),
                       u8("em128|🎯 סולם קרוב"),
                       u8("c126|🎯 סולם קרוב"),
                   }));
}

TEST(UiRows, MatchesOfEqualDistanceGoMostPlayedFirstWhateverTheCount) {
    // A play count from a collection file may be any 64-bit number, the lowest one included.
    const TrackPtr ref = local("ref", 128, "Am");
    // All three tie on key and tempo, leaving the play count to decide, and they are listed in the
    // reverse of the expected order. Sorting by the negated count would fail here, because the
    // lowest 64-bit number has no positive counterpart.
    const std::vector<TrackPtr> lib = {local("lowest", 128, "Am", std::numeric_limits<std::int64_t>::min()),
                                       local("five", 128, "Am", 5),
                                       local("highest", 128, "Am", std::numeric_limits<std::int64_t>::max())};
    QStringList got;
    for (const auto& [track, why] : find_matches(*ref, lib)) got << track->title;
    EXPECT_EQ(got, QStringList({"highest", "five", "lowest"}));
}

class UiNewSongs : public ::testing::Test {
protected:
    // Noon of a fixed local day, so that "yesterday" is a calendar day whatever the time zone.
    QDateTime noon{QDate(2024, 3, 20), QTime(12, 0)};
    // Members are initialized in the order they are declared, so noon must stay above this line
    // and the next.
    double now = double(noon.toSecsSinceEpoch());
    QDate today = noon.date();

    // The arrival time is in seconds since the epoch, the same unit as now; 0 means no arrival
    // time is known.
    TrackPtr arrived(const QString& title, double added, const QString& source = QStringLiteral("local")) {
        return song(Track{.title = title, .artist = QStringLiteral("Artist"), .source = source, .added = added});
    }
};

TEST_F(UiNewSongs, WindowOrderAndDayLabels) {
    // A song exactly this old still counts as new, and one a second older does not.
    const double window = NEW_DAYS * 86400.0;
    // Half past eleven last night is only 12.5 hours before now. It must still read "yesterday",
    // so labels have to go by calendar date and not by elapsed days.
    const double late_yesterday = double(QDateTime(today.addDays(-1), QTime(23, 30)).toSecsSinceEpoch());
    const std::vector<TrackPtr> lib = {
        arrived("edge", now - window),        arrived("too old", now - window - 1), arrived("never", 0.0),
        arrived("tg", now, QStringLiteral("telegram")), arrived("future", now + 3600), arrived("first equal", now - 100),
        arrived("late yesterday", late_yesterday), arrived("second equal", now - 100),
        arrived("five", double(QDateTime(today.addDays(-5), QTime(8, 0)).toSecsSinceEpoch())),
    };
    // Newest comes first, and the two songs with equal times keep their library order. A time
    // ahead of the clock is kept and labelled as today. The Telegram song and the one without a
    // time are left out, so 6 of the 9 remain.
    const NewSongs n = new_songs(lib, QString(), now, today);
    EXPECT_EQ(titles(n.rows), QStringList({"future", "first equal", "second equal", "late yesterday", "five", "edge"}));
    EXPECT_EQ(n.total, 6u);
    QStringList labels;
    for (const auto& t : n.rows) labels << n.reasons.get(t.get());
    EXPECT_EQ(labels, QStringList({u8("🆕 היום"), u8("🆕 היום"), u8("🆕 היום"), u8("🆕 אתמול"), u8("🆕 לפני 5 ימים"),
                                   u8("🆕 לפני 30 ימים")}));
    EXPECT_EQ(new_songs_status(n, false), u8("🆕 6 שירים נכנסו למחשב ב-30 הימים האחרונים · הקלד כדי לסנן"));
}

TEST_F(UiNewSongs, TypedWordsFilterAndStatus) {
    const std::vector<TrackPtr> lib = {arrived("Summer Love", now - 10), arrived("Winter", now - 20)};
    // Part of a word is enough to match. The filter shortens the rows but not the total, which is
    // how the status can say 1 of 2.
    const NewSongs some = new_songs(lib, QStringLiteral("summ"), now, today);
    EXPECT_EQ(titles(some.rows), QStringList({"Summer Love"}));
    EXPECT_EQ(new_songs_status(some, false), u8("🆕 1 מתוך 2 השירים החדשים מתאימים לחיפוש"));
    const NewSongs none = new_songs(lib, QStringLiteral("zzz"), now, today);
    EXPECT_TRUE(none.rows.empty());
    EXPECT_EQ(new_songs_status(none, false), u8("🆕 0 מתוך 2 השירים החדשים מתאימים לחיפוש"));
    // Nothing new at all has its own status text, unlike a search that matches none of the new
    // songs.
    const NewSongs empty = new_songs({}, QString(), now, today);
    EXPECT_TRUE(empty.reasons.empty());
    EXPECT_EQ(new_songs_status(empty, false), u8("🆕 לא נכנסו שירים חדשים למחשב ב-30 הימים האחרונים"));
    const NewSongs one = new_songs({arrived("Solo", now - 10)}, QString(), now, today);
    EXPECT_EQ(new_songs_status(one, false), u8("🆕 שיר אחד נכנס למחשב ב-30 הימים האחרונים · הקלד כדי לסנן"));
    // The flag for a running scan only appends a note; the rest of the text is the same as above.
    EXPECT_EQ(new_songs_status(empty, true),
              u8("🆕 לא נכנסו שירים חדשים למחשב ב-30 הימים האחרונים  (הסריקה עדיין רצה…)"));
}

}  // namespace
}  // namespace quarlo::ui
