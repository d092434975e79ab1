// The rules of deck loading that need no window: the glide and the nudge, the judging of a
// drag's result and of Serato's record, the spots per window size and the Tag List's searches.
#include "deck/deck_rules.h"
#include "deck/messages.h"
#include "deck/spots.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;
using Json = nlohmann::ordered_json;

namespace {

TrackPtr song(const QString& path, const QString& title = {}, const QString& artist = {}) {
    Track t{.path = path, .title = title, .artist = artist};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

}  // namespace

TEST(DeckRules, TheGlideRoundsDownAndEndsOnTheTarget) {
    struct Case {
        QPoint src, target;
    };
    for (const Case& c : {Case{{960, 700}, {300, 200}}, Case{{100, 100}, {1800, 950}}, Case{{500, 500}, {500, 501}},
                          Case{{-1000, 20}, {-3, -7}}}) {
        const std::vector<QPoint> g = deck::glide(c.src, c.target);
        ASSERT_EQ(g.size(), 14u);
        EXPECT_EQ(g.back(), c.target);
        for (int i = 1; i <= 14; ++i) {
            // Floor division, also for negative distances.
            const double fx = std::floor((c.target.x() - c.src.x()) * double(i) / 14.0);
            const double fy = std::floor((c.target.y() - c.src.y()) * double(i) / 14.0);
            EXPECT_EQ(g[i - 1], QPoint(c.src.x() + int(fx), c.src.y() + int(fy))) << i;
        }
    }
    // -660 * 1 / 14 = -47.14…: -48, not -47.
    EXPECT_EQ(deck::glide({960, 700}, {300, 700})[0], QPoint(912, 700));
    const auto n = deck::nudge({300, 200});
    EXPECT_EQ(n[0], QPoint(303, 200));
    EXPECT_EQ(n[1], QPoint(297, 200));
    EXPECT_EQ(n[2], QPoint(300, 200));
}

TEST(DeckRules, ADragResultIsTakenOnlyAsCopyOrAsVirtualDjsLink) {
    struct Case {
        Qt::DropAction result;
        bool vdj, taken;
        const char* kind;
    };
    for (const Case& c : {Case{Qt::CopyAction, false, true, ""}, Case{Qt::LinkAction, false, false, "list"},
                          Case{Qt::LinkAction, true, true, ""}, Case{Qt::IgnoreAction, false, false, "none"},
                          Case{Qt::MoveAction, false, false, "none"}, Case{Qt::MoveAction, true, false, "none"}}) {
        const deck::DropVerdict v = deck::judge_drop(c.result, c.vdj);
        EXPECT_EQ(v.taken, c.taken) << deck::action_name(c.result).toStdString();
        EXPECT_EQ(v.kind, QString::fromLatin1(c.kind));
    }
}

TEST(DeckRules, SeratosRecordCountsOnlyWhenThisDragMadeIt) {
    const QString path = QStringLiteral("/music/Song One.mp3");
    const double start = 1'000'000.0;
    const deck::SeratoDeck fresh{start + 0.5, QStringLiteral("/MUSIC/song one.mp3")};
    const deck::SeratoDeck old{start - 3600, path};
    const deck::SeratoDeck edge{start - 2.0, path};
    const deck::SeratoDeck other{start + 1, QStringLiteral("/music/Other.mp3")};
    using Before = std::optional<std::optional<deck::SeratoDeck>>;
    // Same file in another letter case, loaded after the start: taken.
    EXPECT_TRUE(deck::serato_took(fresh, path, start, std::nullopt));
    EXPECT_TRUE(deck::serato_took(edge, path, start, std::nullopt));
    // The deck already held this song before the drag: not this drag's.
    EXPECT_FALSE(deck::serato_took(old, path, start, Before(old)));
    EXPECT_FALSE(deck::serato_took(old, path, start, std::nullopt));
    // An old time but a record that changed since before the drag (Serato's clock lags): taken.
    EXPECT_TRUE(deck::serato_took(old, path, start, Before(std::optional<deck::SeratoDeck>())));
    EXPECT_TRUE(deck::serato_took(old, path, start, Before(other)));
    EXPECT_FALSE(deck::serato_took(other, path, start, std::nullopt));
    EXPECT_FALSE(deck::serato_took(std::nullopt, path, start, std::nullopt));
}

TEST(DeckRules, OnlyARegularFileThatOpensCanBeDropped) {
    QTemporaryDir dir;
    const QString song = dir.filePath("Golden Hour.mp3");
    {
        QFile f(song);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ID3");
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.mp3"));
    EXPECT_TRUE(deck::file_readable(song));
    for (const QString& p : {dir.filePath("missing.mp3"), dir.filePath("folder.mp3"), QString()})
        EXPECT_FALSE(deck::file_readable(p)) << p.toStdString();
    // Moved away after it was listed.
    ASSERT_TRUE(QFile::rename(song, dir.filePath("elsewhere.mp3")));
    EXPECT_FALSE(deck::file_readable(song));
}

TEST(DeckRules, TagListSearchesInOrderWithoutRepeatsOrLineBreaks) {
    struct Case {
        TrackPtr t;
        QStringList queries;
    };
    const std::vector<Case> cases = {
        {song("/m/Artist - Song.mp3", "Song", "Artist"), {"Song Artist", "Song", "Artist - Song"}},
        {song("/m/Song.mp3", "Song", ""), {"Song", }},
        {song("/m/no title.v2.flac"), {"no title.v2"}},
        {song("/m/x.mp3", "  Two\r\nLines\t", "A\nB"), {"TwoLines AB", "TwoLines", "x"}},
    };
    for (const Case& c : cases) EXPECT_EQ(deck::rb_queries(*c.t), c.queries) << c.t->path.toStdString();
    EXPECT_EQ(deck::rb_name(Track{.path = QStringLiteral("/m/a b.mp3")}), QStringLiteral("a b.mp3"));
}

TEST(Spots, SizeKeysRoundToTensWithHalvesToEven) {
    struct Case {
        int w, h;
        const char* key;
    };
    for (const Case& c : {Case{1918, 1041, "1920x1040"}, Case{1915, 1045, "1920x1040"}, Case{1925, 1035, "1920x1040"},
                          Case{1935, 1055, "1940x1060"}, Case{1926, 1040, "1930x1040"}, Case{1921, 1040, "1920x1040"}})
        EXPECT_EQ(spots::size_key({100, 50, 100 + c.w, 50 + c.h}), QString::fromLatin1(c.key));
}

TEST(Spots, LearnedSpotsFollowTheWindowAndKeepTheirSize) {
    const WindowRect win{0, 0, 1918, 1041};
    Json stored = spots::with_spot(Json::object(), "A", {480, 350}, win);
    EXPECT_EQ(stored.dump(), R"({"1920x1040":{"A":[0.2503,0.3362]}})");
    EXPECT_EQ(spots::learned(stored, "A", win), QPoint(480, 350));
    // Moved 300 px right: the spot moves with it; 1921 wide keeps the key, 1926 does not.
    EXPECT_EQ(spots::learned(stored, "A", {300, 0, 2218, 1041}), QPoint(780, 350));
    EXPECT_TRUE(spots::learned(stored, "A", {0, 0, 1921, 1041}));
    EXPECT_FALSE(spots::learned(stored, "A", {0, 0, 1926, 1041}));
    EXPECT_FALSE(spots::learned(stored, "B", win));
    // A second size keeps its own spot; learning again replaces.
    const WindowRect small{0, 0, 1280, 720};
    stored = spots::with_spot(stored, "A", {100, 100}, small);
    stored = spots::with_spot(stored, "A", {500, 360}, win);
    stored = spots::with_spot(stored, "B", {1400, 360}, win);
    EXPECT_EQ(spots::learned(stored, "A", small), QPoint(100, 100));
    EXPECT_EQ(spots::learned(stored, "A", win), QPoint(500, 360));
    // Outside the window: fractions outside 0..1, read back to the same point.
    stored = spots::with_spot(stored, "B", {-40, 1100}, small);
    EXPECT_EQ(spots::learned(stored, "B", small), QPoint(-40, 1100));

    Json less = spots::without_spot(stored, QStringLiteral("A"), win);
    EXPECT_FALSE(spots::learned(less, "A", win));
    EXPECT_TRUE(spots::learned(less, "B", win));
    EXPECT_TRUE(spots::learned(less, "A", small));
    EXPECT_EQ(spots::without_spot(stored, QStringLiteral("A"), std::nullopt), stored);
    EXPECT_EQ(spots::without_spot(stored, std::nullopt, std::nullopt), Json::object());
}

TEST(Spots, AnEmptySizeCountsAsNothingAndDamagedValuesAsAbsent) {
    const WindowRect win{0, 0, 1920, 1040};
    Json stored = spots::with_spot(Json::object(), "A", {10, 10}, win);
    EXPECT_TRUE(spots::any(stored));
    stored = spots::without_spot(stored, QStringLiteral("A"), win);
    EXPECT_EQ(stored.dump(), R"({"1920x1040":{}})");
    EXPECT_FALSE(spots::any(stored));
    for (const char* damaged : {R"("x")", "null", "[1,2]", R"({"1920x1040":"A"})", R"({"1920x1040":{"A":"x"}})",
                                R"({"1920x1040":{"A":[1]}})", R"({"1920x1040":{"A":[1,"2"]}})", R"({"1920x1040":{"A":[1e300,0]}})"}) {
        const Json v = Json::parse(damaged);
        EXPECT_FALSE(spots::learned(v, "A", win)) << damaged;
        // Learning over a damaged value starts a clean map.
        EXPECT_EQ(spots::learned(spots::with_spot(v, "A", {96, 104}, win), "A", win), QPoint(96, 104)) << damaged;
    }
    EXPECT_FALSE(spots::any(Json::parse(R"("x")")));
}

TEST(DeckMessages, TextsAreBuiltFromTheirPieces) {
    EXPECT_EQ(deck::msg::prep_added(1, "Preparation"), QStringLiteral("נוסף שיר אחד ל-Preparation ✔"));
    EXPECT_EQ(deck::msg::prep_added(3, "Preparation"), QStringLiteral("נוספו 3 שירים ל-Preparation ✔"));
    EXPECT_EQ(deck::msg::deck_not_shown("A", "Traktor") + deck::msg::deck_not_shown_drag("A"),
              QStringLiteral("דק A לא מוצג עכשיו במסך של Traktor, אז לא טענתי. גרור פעם אחת את השיר בעכבר לדק A — ואז Shift ילמד את המקום."));
    EXPECT_EQ(deck::msg::tag_sent(1), QStringLiteral("שיר אחד נשלח ל-Tag List"));
    EXPECT_EQ(deck::msg::tag_sent(2), QStringLiteral("2 שירים נשלחו ל-Tag List"));
    EXPECT_TRUE(deck::msg::tag_several(3, "x", "Alt+L").startsWith(deck::msg::TAG_SEVERAL));
    EXPECT_EQ(deck::msg::calibrate_saved(deck::msg::calibrate_target(0)), QStringLiteral("מיקום דק A נשמר ✔"));
}
