// Pictures of the search window for a person to look at: each view with Hebrew and English rows,
// Telegram rows and coloured key tags, written as PNG files into the folder given as the first
// argument. Not a test: it asserts nothing and runs only by hand.
#include "popup_fixture.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <cstdio>

using namespace quarlo;
using namespace quarlo::test;

namespace {

QString u8(const char* s) { return QString::fromUtf8(s); }

// Pending events are handled first, and then 50 ms more pass, so that delayed layout and painting
// are done before the window is grabbed. The name is read as Latin-1, so keep it plain ASCII.
void shot(SearchPopup& p, const QString& dir, const char* name) {
    QApplication::processEvents();
    QTest::qWait(50);
    const QString path = dir + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png");
    p.grab().save(path);
    std::printf("%s\n", qUtf8Printable(path));
}

}  // namespace

int main(int argc, char** argv) {
    // This must come before QApplication, which picks its platform plugin while it is constructed.
    // A value that is already set wins, so the pictures can also be taken on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("ui_shots");
    QDir().mkpath(out);
    // Put in place before the world and the window exist, so whatever they ask of it while being
    // built already meets the fake.
    install_sysutil(std::make_unique<FakeSysUtil>());

    PopupWorld world;
    // Ages are counted back from the current time in seconds, so a row with now - 3600 is an hour
    // old on whatever day this runs.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const auto music = [](const char* name) { return QStringLiteral("C:\\Music\\") + u8(name) + QStringLiteral(".mp3"); };
    world.set_songs({
        {music("1"), "Summer Nights (Extended Mix)", "DJ Alpha", 128, "Am", 320, 12'000'000, now - 3600},
        {music("2"), "Summer Love", "Beta", 124, "Em", 128, 4'000'000, now - 86400 * 2},
        {music("3"), "Summertime Sadness", "Lana Del Rey", 126, "C", 320, 9'500'000, now - 86400 * 9},
        {music("4"), "שמש של קיץ", "עומר אדם", 128, "Am", 320, 10'200'000, now - 86400},
        {music("5"), "קיץ בתל אביב (רמיקס)", "נועה קירל", 127.6, "G", 256, 8'900'000},
        {music("6"), "לילה של קיץ", "אייל גולן", 95, "Dm", 192, 7'400'000},
        {music("7"), "Sunny Summer", "Gamma", 129, "Bb", 160, 3'100'000},
        {music("8"), "Winter Song", "Delta", 90, "Bm"},
        {music("9"), "Raw Tag Song", "Epsilon", 122, "x1"},
    });
    // Keep the Hebrew song first: front() picks it below for the download progress and the Hebrew
    // question, and its title holds the word searched for there.
    world.telegram_songs = std::make_shared<const std::vector<TrackPtr>>(std::vector<TrackPtr>{
        telegram_song(u8("קיץ של פעם"), u8("שלמה ארצי"), 1, u8("מוזיקה ישראלית")),
        telegram_song(QStringLiteral("Summer Vibes"), QStringLiteral("Zeta"), 2, QStringLiteral("Remixes"))});
    // Both sets hold the path of every library song, so any two songs occur together twice. The
    // paths are read from the library at each call.
    History history([&] {
        QStringList set;
        for (const TrackPtr& t : *world.library->tracks()) set << t->path;
        return std::vector<library::HistorySet>{{QStringLiteral("one"), set}, {QStringLiteral("two"), set}};
    }, [] { return false; });

    SearchPopup& p = world.make_popup(2);
    p.history = &history;
    TrackPtr loaded;
    // The title must equal that of row 4 above, or loaded stays null and the world view has no
    // song to start from.
    for (const TrackPtr& t : *world.library->tracks())
        if (t->title == u8("שמש של קיץ")) loaded = t;
    p.show_popup();
    p.set_last_loaded(loaded);
    p.update_now_line();

    p.edit->setText(u8("קיץ"));
    // Called directly, so the picture need not wait for the pause of typing.
    p.run_search();
    shot(p, out, "search_hebrew");
    p.edit->setText(QStringLiteral("sum"));
    p.run_search();
    shot(p, out, "search_english");
    p.show_recommendations();
    shot(p, out, "star");
    p.show_matches();
    shot(p, out, "match");
    p.show_new();
    shot(p, out, "new");

    // The world view: an answer of the DJ-set store and the wiki for the song loaded last.
    p._world_ref = loaded;
    p._world_where = u8("השיר האחרון שטענת");
    p.set_mode(QStringLiteral("world"));
    // In these four rows count is after plus before, as in 3 = 2 + 1. The name with an img tag
    // shows whether markup in a name is drawn as text.
    p.on_world_done(loaded,
                    {{.name = u8("נועה קירל - קיץ בתל אביב"), .count = 3, .after = 2, .before = 1, .src = u8("il")},
                     {.name = u8("DJ Alpha - Summer Nights"), .count = 2, .after = 2},
                     {.name = u8("Zeta - Summer Vibes"), .count = 2, .after = 1, .before = 1},
                     {.name = u8("<img src=x> - Idea Song"), .count = 1, .after = 1}},
                    QString(), true);
    shot(p, out, "world");
    // The same answer for a song with a very long name, early, while the wiki is still read.
    Track long_ref{.path = QStringLiteral("C:\\Music\\long.mp3"),
                   .title = u8("שם ארוך מאוד של שיר עם עוד מילים ועוד מילים (Extended Club Mix) ").repeated(4),
                   .artist = u8("עומר אדם")};
    // Finalized while still mutable, since the shared track made from it is const.
    long_ref.finalize();
    const TrackPtr long_loaded = std::make_shared<const Track>(std::move(long_ref));
    p._world_ref = long_loaded;
    p.on_world_done(long_loaded, {{.name = u8("נועה קירל - קיץ בתל אביב"), .count = 3, .after = 2, .src = u8("il")}},
                    QString(), false);
    shot(p, out, "world_long");

    // A shopping list of a YouTube playlist: owned, on Telegram and missing songs.
    StandInSource youtube(QStringLiteral("youtube"), true);
    // The key must be the same "youtube" that toggle_source and the src fields below use.
    p.sources = {{QStringLiteral("youtube"), &youtube}};
    p.show_popup();
    p.toggle_source(QStringLiteral("youtube"));
    p.edit->setText(QStringLiteral("summer"));
    p.on_sp_enter();
    // The enter above must have left a request in _sp_req, because its first entry is dereferenced
    // to answer it. The total of 6 matches the six songs delivered below.
    p.on_sp_playlists(*p._sp_req.begin(),
                      {{.src = u8("youtube"), .id = u8("PL1"), .name = u8("Summer Hits 2024"), .owner = u8("<b>Owner</b>"),
                        .total = 6, .followers = 12000}},
                      QString(), QString());
    shot(p, out, "playlists");
    p.on_sp_enter();
    // Summer Nights is in the library as an extended mix, Summertime Sadness under another artist,
    // and the Hebrew song exactly. Summer Vibes is among the Telegram songs alone, and the
    // remaining two are in neither.
    p.on_sp_tracks(p._sp_track_req, {.src = u8("youtube"), .id = u8("PL1"), .name = u8("Summer Hits 2024")},
                   {{u8("DJ Alpha"), u8("Summer Nights")}, {u8("Somebody Else"), u8("Summertime Sadness")},
                    {u8("Zeta"), u8("Summer Vibes")}, {u8("Missing Artist"), u8("Song I Lack")},
                    {u8("עומר אדם"), u8("שמש של קיץ")}, {u8("Nobody"), u8("Another Missing")}},
                   QString());
    QTest::qWait(50);
    shot(p, out, "shopping_list");

    // Telegram downloads: a song on its way, the bulk question of a shopping list and the Hebrew
    // question.
    p.telegram->download = [](const Track&, std::optional<bool>) {};
    p.set_mode(QStringLiteral("search"));
    p.edit->setText(u8("קיץ"));
    p.run_search();
    p.on_download_progress(world.telegram_songs->front()->display, 42);
    shot(p, out, "download_progress");
    // The rows are still those of the Hebrew search; fill lays them out again under the list mode
    // before the question is asked.
    p.sp_mode = QStringLiteral("list");
    p.fill(p.results);
    p.ask_bulk_download();
    shot(p, out, "bulk_question");
    // Shows the box without blocking, so no click is needed, and grabs the box itself because shot
    // pictures the search window. Null stands for no button chosen. It has to be set before
    // ask_hebrew runs.
    p.run_box = [&out](QMessageBox& box) -> QAbstractButton* {
        box.show();
        QTest::qWait(100);
        box.grab().save(out + QStringLiteral("/hebrew_question.png"));
        std::printf("%s/hebrew_question.png\n", qUtf8Printable(out));
        return nullptr;
    };
    p.ask_hebrew(world.telegram_songs->front()->display);
    return 0;
}
