#include "duplicates/dup_fixture.h"
#include "duplicates/file_move.h"

#include "support/planted_link.h"
#include "support/temp_env.h"
#include "test_paths.h"

#include <QDateTime>
#include <QDirIterator>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarlo::test {
namespace {

using namespace duplicates;
using Json = nlohmann::ordered_json;

Json manifest_of(const QString& run) {
    QFile f(run + QLatin1Char('/') + MANIFEST);
    if (!f.open(QIODevice::ReadOnly)) return Json();
    return Json::parse(f.readAll().toStdString(), nullptr, false);
}

bool present(const QString& p) { return QFileInfo(p).exists() || QFileInfo(p).isSymLink(); }

QString s(const Json& j, const char* k) { return QString::fromStdString(j.at(k).get<std::string>()); }

class ReviewTest : public DupTest {};

TEST_F(ReviewTest, MovesToEachDrivesReviewFolderAndPutsBack) {
    const QString a = home + "/Music/Pop/a.mp3", b = c + "Music/b.mp3", cc = d + "Songs/c.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    put_file(cc, song_bytes(3));
    EXPECT_EQ(review_root(a), home + "/" + REVIEW_DIR_NAME);
    EXPECT_EQ(review_root(b), home + "/" + REVIEW_DIR_NAME);  // the home drive's files stay in the home folder
    EXPECT_EQ(review_root(cc), d + REVIEW_DIR_NAME);
    EXPECT_EQ(review_root(), home + "/" + REVIEW_DIR_NAME);

    std::vector<std::pair<int, int>> steps;
    const MoveResult r = move({a, b, cc}, [&](int done, int total) { steps.emplace_back(done, total); });
    EXPECT_EQ(steps, (std::vector<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}, {3, 3}}));
    ASSERT_EQ(r.run_dirs.size(), 2);
    EXPECT_EQ(r.moved, QStringList({a, b, cc}));
    EXPECT_TRUE(r.failed.empty());
    const QString home_run = r.run_dirs[0], d_run = r.run_dirs[1];
    EXPECT_TRUE(home_run.startsWith(home + "/" + REVIEW_DIR_NAME + "/"));
    EXPECT_EQ(QFileInfo(home_run).fileName(), QFileInfo(d_run).fileName());
    EXPECT_EQ(read(home_run + "/Music/Pop/a.mp3"), song_bytes(1));
    EXPECT_EQ(read(home_run + "/Music/b.mp3"), song_bytes(2));
    EXPECT_EQ(read(d_run + "/Songs/c.mp3"), song_bytes(3));
    EXPECT_FALSE(QFileInfo::exists(a));

    const Json hm = manifest_of(home_run), dm = manifest_of(d_run);
    ASSERT_EQ(hm.size(), 2u);
    ASSERT_EQ(dm.size(), 1u);
    EXPECT_EQ(s(hm[0], "from"), a);
    EXPECT_EQ(s(hm[0], "to"), home_run + "/Music/Pop/a.mp3");
    EXPECT_EQ(s(dm[0], "from"), cc);
    EXPECT_EQ(fake_os().shortcuts, QStringList({desktop + "/" + REVIEW_DIR_NAME + ".lnk -> " + home + "/" + REVIEW_DIR_NAME,
                                                desktop + "/" + REVIEW_DIR_NAME + " (D).lnk -> " + d + REVIEW_DIR_NAME}));

    const std::vector<duplicates::Run> waiting = runs();
    ASSERT_EQ(waiting.size(), 2u);
    EXPECT_EQ(waiting[0].dir, home_run);  // equal names keep the review folders' order
    EXPECT_EQ(waiting[0].files, 2);
    EXPECT_EQ(waiting[0].bytes, 4096);
    EXPECT_EQ(waiting[1].files, 1);

    for (const duplicates::Run& run : waiting) EXPECT_TRUE(undo(run.dir).failed.empty());
    EXPECT_EQ(read(a), song_bytes(1));
    EXPECT_EQ(read(b), song_bytes(2));
    EXPECT_EQ(read(cc), song_bytes(3));
    EXPECT_TRUE(review_roots().isEmpty());
    EXPECT_FALSE(present(desktop + "/" + REVIEW_DIR_NAME + ".lnk"));
    EXPECT_FALSE(QFileInfo(desktop + "/" + REVIEW_DIR_NAME + " (D).lnk").isSymLink());
}

TEST_F(ReviewTest, NameClashesFailAndLeaveTheSongInPlace) {
    // Outside the home folder on its drive, and inside it, both map to Music/x.mp3.
    const QString in_home = home + "/Music/x.mp3", outside = c + "Music/x.mp3";
    put_file(in_home, song_bytes(1));
    put_file(outside, song_bytes(2));
    LogCapture log;
    const MoveResult r = move({in_home, outside, in_home});
    EXPECT_EQ(r.moved, QStringList({in_home}));
    ASSERT_EQ(r.failed.size(), 2u);
    const QString target = r.run_dirs[0] + "/Music/x.mp3";
    EXPECT_EQ(r.failed[0], (Failure{outside, target}));
    EXPECT_EQ(read(outside), song_bytes(2));
    EXPECT_EQ(read(target), song_bytes(1));
    EXPECT_EQ(manifest_of(r.run_dirs[0]).size(), 1u);
    EXPECT_EQ(log.count("duplicates: could not move", "WARNING"), 2);
}

// The library takes linked songs too; a link is never moved, and every count says so.
TEST_F(ReviewTest, LinksStayWhereTheyAreAndTheCountsAreTrue) {
    const QString real = d + "Songs/real.mp3", target = d + "Elsewhere/target.mp3";
    put_file(real, song_bytes(1));
    put_file(target, song_bytes(2));
    const QString to_song = d + "Songs/to song.mp3", to_elsewhere = d + "Songs/elsewhere.mp3", broken = d + "Songs/broken.mp3";
    ASSERT_TRUE(QFile::link(real, to_song));
    ASSERT_TRUE(QFile::link(target, to_elsewhere));
    ASSERT_TRUE(QFile::link(d + "Songs/gone.mp3", broken));
    LogCapture log;
    const MoveResult r = move({to_song, real, to_elsewhere, broken});
    EXPECT_EQ(r.moved, QStringList({real}));
    ASSERT_EQ(r.failed.size(), 3u);
    EXPECT_EQ(r.failed[0].first, to_song);
    EXPECT_EQ(r.failed[1].first, to_elsewhere);
    EXPECT_EQ(r.failed[2].first, broken);
    EXPECT_TRUE(r.failed[2].second.contains("is a link")) << r.failed[2].second.toStdString();
    EXPECT_EQ(log.count("duplicates: could not move", "WARNING"), 3);
    for (const auto& [link, points_at] : {std::pair{to_song, real}, {to_elsewhere, target}, {broken, d + "Songs/gone.mp3"}})
        EXPECT_EQ(QFileInfo(link).symLinkTarget(), points_at) << link.toStdString();
    EXPECT_EQ(read(target), song_bytes(2));
    ASSERT_EQ(r.run_dirs.size(), 1);
    const Json m = manifest_of(r.run_dirs[0]);
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(s(m[0], "from"), real);

    const std::vector<duplicates::Run> waiting = runs();
    ASSERT_EQ(waiting.size(), 1u);
    EXPECT_EQ(waiting[0].files, 1);
    const UndoResult u = undo(r.run_dirs[0]);
    EXPECT_EQ(u.restored, QStringList({real}));
    EXPECT_TRUE(u.failed.empty());
    EXPECT_EQ(read(real), song_bytes(1));
    EXPECT_FALSE(present(r.run_dirs[0]));
    EXPECT_TRUE(runs().empty());
}

TEST_F(ReviewTest, EmptyMoveMakesNothing) {
    int calls = 0;
    LogCapture log;
    const MoveResult r = move({}, [&](int done, int total) { EXPECT_EQ(done + total + calls++, 0); });
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(r.run_dirs.isEmpty() && r.moved.isEmpty() && r.failed.empty());
    EXPECT_TRUE(review_roots().isEmpty());
    EXPECT_EQ(log.count("duplicates: moved 0, failed 0 → []"), 1);
}

TEST_F(ReviewTest, AnUnwritableReviewFolderMovesNothing) {
    const QString song = d + "Songs/a.mp3";
    put_file(song, song_bytes(1));
    put_file(d + REVIEW_DIR_NAME, "not a folder");  // the review folder cannot be made
    const MoveResult r = move({song});
    EXPECT_TRUE(r.moved.isEmpty());
    ASSERT_EQ(r.failed.size(), 1u);
    EXPECT_EQ(read(song), song_bytes(1));
}

TEST_F(ReviewTest, ManifestBytesAreFixed) {
    const QByteArray bytes = _manifest_bytes({
        {"D:\\Songs\\שיר \"1\".mp3", "D:\\כפילויות לבדיקה\\2026-11-26 14-03-05\\Songs\\שיר \"1\".mp3", "2026-11-26T14:03:05"},
        {"/home/dj/Music/b.mp3", "/home/dj/כפילויות לבדיקה/2026-11-26 14-03-05/Music/b.mp3", "2026-11-26T14:03:06"},
    });
    QFile golden(QStringLiteral(QUARLO_FIXTURES_DIR "/duplicates/manifest.json"));
    ASSERT_TRUE(golden.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes, golden.readAll());
}

TEST_F(ReviewTest, UndoKeepsClashesAndDropsCopiesDeletedByHand) {
    const QString a = d + "Songs/a.mp3", b = d + "Songs/b.mp3", gone = d + "Songs/gone.mp3", both = d + "Songs/both.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    put_file(gone, song_bytes(3));
    put_file(both, song_bytes(4));
    const MoveResult r = move({a, b, gone, both});
    const QString run = r.run_dirs[0];
    const std::string a_at = manifest_of(run)[0]["at"].get<std::string>();
    put_file(a, "a new song of the same name");
    QFile::remove(run + "/Songs/gone.mp3");
    // What a put-back across file systems cut short leaves: the same song whole in both places.
    put_file(both, song_bytes(4));
    EXPECT_EQ(runs()[0].files, 3);

    const UndoResult u = undo(run);
    EXPECT_EQ(u.restored, QStringList({b, both}));
    EXPECT_EQ(read(both), song_bytes(4));
    EXPECT_FALSE(QFileInfo::exists(run + "/Songs/both.mp3"));
    ASSERT_EQ(u.failed.size(), 1u);
    EXPECT_EQ(u.failed[0], (Failure{a, a}));
    EXPECT_EQ(u.clashes, 1);
    EXPECT_EQ(read(a), "a new song of the same name");
    EXPECT_EQ(read(run + "/Songs/a.mp3"), song_bytes(1));
    const Json left = manifest_of(run);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(s(left[0], "from"), a);
    EXPECT_EQ(left[0]["at"].get<std::string>(), a_at);
    EXPECT_FALSE(QFileInfo::exists(gone));
}

// Someone who may write in the run folder plants a link at the manifest's temporary name: the
// put-back that keeps a clash rewrites the manifest in a file of its own, never through the link.
TEST_F(ReviewTest, AManifestRewriteNeverWritesThroughALinkAtItsTemporaryName) {
    const QString a = d + "Songs/a.mp3", b = d + "Songs/b.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    const QString run = move({a, b}).run_dirs[0];
    put_file(a, "a new song of the same name");
    const PlantedLink link(run + "/" + MANIFEST + ".tmp", in_tmp(QStringLiteral("outside")));

    const UndoResult u = undo(run);
    EXPECT_EQ(u.restored, QStringList({b}));
    EXPECT_EQ(u.clashes, 1);
    EXPECT_TRUE(link.untouched_by(run + "/" + MANIFEST));
    const Json left = manifest_of(run);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(s(left[0], "from"), a);
}

TEST_F(ReviewTest, UndoLeavesWhatTheManifestNeverListed) {
    const QString a = d + "Songs/a.mp3";
    put_file(a, song_bytes(1));
    const QString run = move({a}).run_dirs[0];
    put_file(run + "/Songs/mine.txt", "put here by hand");
    EXPECT_EQ(undo(run).restored, QStringList({a}));
    EXPECT_EQ(read(run + "/Songs/mine.txt"), "put here by hand");
    EXPECT_FALSE(QFileInfo::exists(run + "/" + MANIFEST));
    EXPECT_TRUE(present(desktop + "/" + REVIEW_DIR_NAME + " (D).lnk"));  // its folder is not empty
}

// A kill in the middle of a copy across file systems leaves a half copy beside one of a song's
// two places; the next run removes exactly those, and the put-back then empties the run.
TEST_F(ReviewTest, UnfinishedCopiesOfAKillAreCleanedAtTheNextRun) {
    const QString a = d + "Songs/a.mp3", b = d + "Songs/b.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    const QString run = move({a, b}).run_dirs[0];
    const QStringList parts{duplicates::part_path(a), duplicates::part_path(run + "/Songs/b.mp3")};
    for (const QString& p : parts) put_file(p, "half a song");
    // What the user or other programs keep under similar names stays.
    const QStringList theirs{a + ".part", d + "Songs/other.mp3" + ".srvn-move.part"};
    for (const QString& p : theirs) put_file(p, "theirs");
    EXPECT_EQ(clean_leftovers(), 2);
    for (const QString& p : parts) EXPECT_FALSE(present(p)) << p.toStdString();
    for (const QString& p : theirs) EXPECT_EQ(read(p), "theirs") << p.toStdString();
    // Cut again, now while putting back: the put-back itself clears the way.
    put_file(parts[1], "half a song");
    EXPECT_EQ(undo(run).restored, QStringList({a, b}));
    EXPECT_FALSE(present(run));
}

// A move killed while it wrote its first manifest leaves a run folder no run lists: the next
// start takes it away, with the review folder and its shortcut when nothing else is there.
TEST_F(ReviewTest, ARunCutDuringItsFirstManifestGoesAtTheNextStart) {
    const QString root = d + REVIEW_DIR_NAME, tmp_name = MANIFEST + ".tmp";
    const QString cut = root + "/2026-01-02 03-04-05", waiting = root + "/2026-01-01 00-00-00";
    put_file(cut + "/" + tmp_name, "[\r\n {\r\n  \"from\": \"D:");
    make_shortcut(root);
    ASSERT_TRUE(QFileInfo(_shortcut_path(root)).isSymLink());
    EXPECT_EQ(clean_leftovers(), 1);
    EXPECT_FALSE(present(root));
    EXPECT_FALSE(present(_shortcut_path(root)));

    // Beside a waiting run the review folder and its shortcut stay; so does what the user put
    // into a run folder, and a link of the temporary file's name.
    put_file(d + "Songs/a.mp3", song_bytes(1));
    const QString run = move({d + "Songs/a.mp3"}).run_dirs[0];
    put_file(run + "/" + tmp_name, "half");
    put_file(cut + "/" + tmp_name, "half");
    put_file(waiting + "/notes.txt", "mine");
    QDir().mkpath(waiting + "/empty/below");
    put_file(d + "elsewhere.json", "theirs");
    const QString linked = root + "/2026-01-03 00-00-00";
    QDir().mkpath(linked);
    ASSERT_TRUE(QFile::link(d + "elsewhere.json", linked + "/" + tmp_name));
    EXPECT_EQ(clean_leftovers(), 2);
    EXPECT_FALSE(present(run + "/" + tmp_name));
    EXPECT_FALSE(present(cut));
    EXPECT_EQ(read(waiting + "/notes.txt"), "mine");
    EXPECT_FALSE(present(waiting + "/empty"));
    EXPECT_TRUE(QFileInfo(linked + "/" + tmp_name).isSymLink());
    EXPECT_EQ(read(d + "elsewhere.json"), "theirs");
    EXPECT_EQ(runs().size(), 1u);
    EXPECT_TRUE(QFileInfo(_shortcut_path(root)).isSymLink());
    EXPECT_EQ(undo(run).restored, QStringList({d + "Songs/a.mp3"}));
}

// A manifest is outside input: only entries that this program could have written are acted on.
TEST_F(ReviewTest, PlantedManifestEntriesAreNeverUsed) {
    const QString run = d + REVIEW_DIR_NAME + "/2020-01-01 00-00-00";
    const QString outside = d + "private/secret.mp3", doc = d + "docs/letter.txt";
    put_file(outside, "keep me");
    put_file(run + "/docs/letter.txt", "planted");
    put_file(run + "/Songs/linked.mp3.src", "x");
    QDir().mkpath(run + "/Songs");
    ASSERT_TRUE(QFile::link(outside, run + "/Songs/linked.mp3"));
    const QString victim = d + "Songs/linked.mp3";
    // A linked folder midway leads out of the run folder as well.
    put_file(d + "private/in.mp3", "keep me too");
    ASSERT_TRUE(QFile::link(d + "private", run + "/Linked"));
    const QString victim2 = d + "Linked/in.mp3";
    Json planted = Json::array({
        Json{{"from", victim2.toStdString()}, {"to", (run + "/Linked/in.mp3").toStdString()}, {"at", "x"}},
        Json{{"from", (d + "elsewhere/x.mp3").toStdString()}, {"to", outside.toStdString()}, {"at", "x"}},
        Json{{"from", doc.toStdString()}, {"to", (run + "/docs/letter.txt").toStdString()}, {"at", "x"}},
        Json{{"from", victim.toStdString()}, {"to", (run + "/Songs/linked.mp3").toStdString()}, {"at", "x"}},
        Json{{"from", 5}, {"to", nullptr}},
        "not an object",
    });
    put_file(run + "/" + MANIFEST, QByteArray::fromStdString(planted.dump()));
    // Never acted on, so never dropped: each entry waits, and each put-back counts it as failed.
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].files, 6);
    EXPECT_EQ(runs()[0].bytes, 0);
    LogCapture log;
    const UndoResult u = undo(run);
    EXPECT_TRUE(u.restored.isEmpty());
    QStringList failed;
    for (const Failure& f : u.failed) failed << f.first;
    EXPECT_EQ(failed, QStringList({victim2, d + "elsewhere/x.mp3", doc, victim, "", ""}));
    EXPECT_EQ(u.clashes, 0);
    EXPECT_EQ(manifest_of(run), planted);
    EXPECT_EQ(read(outside), "keep me");
    EXPECT_FALSE(QFileInfo::exists(d + "elsewhere/x.mp3"));
    EXPECT_FALSE(QFileInfo::exists(doc));
    EXPECT_FALSE(present(victim));
    EXPECT_FALSE(present(victim2));
    EXPECT_EQ(read(d + "private/in.mp3"), "keep me too");
    EXPECT_EQ(log.count("duplicates: manifest entry of", "WARNING"), 6);

    // Damaged or non-array manifests are not listed, and undo refuses them before moving anything.
    put_file(run + "/" + MANIFEST, "{\"from\": 1}");
    EXPECT_TRUE(runs().empty());
    EXPECT_THROW(undo(run), std::runtime_error);
    put_file(run + "/" + MANIFEST, "[{\"from\": \"a\"");
    EXPECT_TRUE(runs().empty());
}

// The review folder changed behind the program's back. A put-back moves nothing through a link
// and never moves a link or a pipe, wherever it points; what it cannot put back stays listed and
// counts as failed, and what waits before it is what it restores and fails. A pipe is never
// opened: the put-back runs under a watchdog, so one that waits on a pipe fails here.
TEST_F(ReviewTest, PutBackAfterTheReviewFolderWasChangedByHand) {
    const QString a = d + "Music/a.mp3", b = d + "Music/b.mp3", outside = d + "Outside";
    struct Case {
        const char* what;
        // Changes the run folder; the links it made, each with what it points at.
        std::function<std::vector<std::pair<QString, QString>>(const QString& run)> tamper;
        QStringList restored, failed;
        std::int64_t bytes_waiting;  // before the put-back
        int clashes;
        std::vector<std::pair<QString, QString>> stays;  // review copies still whole afterwards: place in the run, song
    };
    const std::vector<Case> cases{
        {"a copy replaced by a link to an outside file",
         [&](const QString& run) {
             QFile::remove(run + "/Music/a.mp3");
             QFile::link(outside + "/x.mp3", run + "/Music/a.mp3");
             return std::vector<std::pair<QString, QString>>{{run + "/Music/a.mp3", outside + "/x.mp3"}};
         },
         {b}, {a}, 2048, 0, {}},
        {"a copy replaced by a link to another review copy",
         [&](const QString& run) {
             QFile::remove(run + "/Music/a.mp3");
             QFile::link(run + "/Music/b.mp3", run + "/Music/a.mp3");
             return std::vector<std::pair<QString, QString>>{{run + "/Music/a.mp3", run + "/Music/b.mp3"}};
         },
         {b}, {a}, 2048, 0, {}},
        {"the run's Music folder replaced by a link to an outside folder",
         [&](const QString& run) {
             QDir(run + "/Music").removeRecursively();
             QFile::link(outside, run + "/Music");
             return std::vector<std::pair<QString, QString>>{{run + "/Music", outside}};
         },
         {}, {a, b}, 0, 0, {}},
        {"the run's Music folder moved within the run and a link left in its place",
         [&](const QString& run) {
             QDir().rename(run + "/Music", run + "/Kept");
             QFile::link(run + "/Kept", run + "/Music");
             return std::vector<std::pair<QString, QString>>{{run + "/Music", run + "/Kept"}};
         },
         {}, {a, b}, 0, 0, {{"Kept/a.mp3", a}, {"Kept/b.mp3", b}}},
        {"a song's former place given a link to its review copy",
         [&](const QString& run) {
             QFile::link(run + "/Music/a.mp3", a);
             return std::vector<std::pair<QString, QString>>{{a, run + "/Music/a.mp3"}};
         },
         {b}, {a}, 4096, 1, {{"Music/a.mp3", a}}},
        {"the songs' former folder replaced by a link into the run",
         [&](const QString& run) {
             QDir().rmdir(d + "Music");
             QFile::link(run + "/Music", d + "Music");
             return std::vector<std::pair<QString, QString>>{{d + "Music", run + "/Music"}};
         },
         {}, {a, b}, 4096, 2, {{"Music/a.mp3", a}, {"Music/b.mp3", b}}},
        {"a song's former place given a hard link to its review copy",
         [&](const QString& run) {
             ::link(QFile::encodeName(run + "/Music/a.mp3").constData(), QFile::encodeName(a).constData());
             return std::vector<std::pair<QString, QString>>{};
         },
         {b}, {a}, 4096, 1, {{"Music/a.mp3", a}}},
        {"a pipe at a review copy's place",
         [&](const QString& run) {
             QFile::remove(run + "/Music/a.mp3");
             make_pipe(run + "/Music/a.mp3");
             return std::vector<std::pair<QString, QString>>{};
         },
         {b}, {a}, 2048, 0, {}},
        {"a pipe at a review copy's place and a song of its name back at home",
         [&](const QString& run) {
             QFile::remove(run + "/Music/a.mp3");
             make_pipe(run + "/Music/a.mp3");
             put_file(a, "a new song of the same name");
             return std::vector<std::pair<QString, QString>>{};
         },
         {b}, {a}, 2048, 0, {}},
        {"a pipe at a song's former place",
         [&](const QString&) {
             make_pipe(a);
             return std::vector<std::pair<QString, QString>>{};
         },
         {b}, {a}, 4096, 1, {{"Music/a.mp3", a}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (QFileInfo(d + "Music").isSymLink()) QFile::remove(d + "Music");  // never emptied through the link
        QDir(d + REVIEW_DIR_NAME).removeRecursively();
        QDir(d + "Music").removeRecursively();
        QDir(outside).removeRecursively();
        put_file(a, song_bytes(1));
        put_file(b, song_bytes(2));
        // What a link could lead to outside the run folder, under the songs' own names as well.
        const std::map<QString, QByteArray> theirs{
            {outside + "/x.mp3", "not a song of this run"}, {outside + "/a.mp3", "theirs a"}, {outside + "/b.mp3", "theirs b"}};
        for (const auto& [path, bytes] : theirs) put_file(path, bytes);
        const MoveResult m = move({a, b});
        ASSERT_EQ(m.moved.size(), 2);
        const QString run = m.run_dirs[0];
        const std::map<QString, QByteArray> copies{{a, song_bytes(1)}, {b, song_bytes(2)}};
        const auto links = c.tamper(run);
        for (const auto& [link, target] : links) ASSERT_EQ(QFileInfo(link).symLinkTarget(), target);

        ASSERT_EQ(runs().size(), 1u);
        EXPECT_EQ(runs()[0].files, c.restored.size() + c.failed.size());
        EXPECT_EQ(runs()[0].bytes, c.bytes_waiting);
        std::map<QString, std::optional<QByteArray>> at_home;  // what was at each former place: none, or a file's bytes
        for (const QString& song : {a, b})
            if (present(song)) at_home[song] = QFileInfo(song).isFile() ? std::optional(read(song)) : std::nullopt;
        const QStringList pipes{run + "/Music/a.mp3", a};
        QStringList made_pipes;
        for (const QString& p : pipes)
            if (is_pipe(p)) made_pipes << p;
        UndoResult u;
        EXPECT_TRUE(returns_within(10000, pipes, [&] { u = undo(run); })) << "the put-back waited on a pipe";
        EXPECT_EQ(u.restored, c.restored);
        QStringList failed;
        for (const Failure& f : u.failed) failed << f.first;
        EXPECT_EQ(failed, c.failed);
        EXPECT_EQ(u.clashes, c.clashes);

        QStringList listed;
        for (const Json& j : manifest_of(run)) listed << s(j, "from");
        EXPECT_EQ(listed, c.failed);
        const std::vector<duplicates::Run> after = runs();  // told for every case: the table goes on
        EXPECT_EQ(after.size(), 1u);
        if (after.size() == 1) {
            EXPECT_EQ(after[0].files, c.failed.size());
        }
        for (const QString& song : c.restored) {
            EXPECT_FALSE(QFileInfo(song).isSymLink()) << song.toStdString();
            EXPECT_EQ(read(song), copies.at(song)) << song.toStdString();
        }
        for (const auto& [link, target] : links) EXPECT_EQ(QFileInfo(link).symLinkTarget(), target) << link.toStdString();
        for (const auto& [path, bytes] : theirs) EXPECT_EQ(read(path), bytes) << path.toStdString();
        for (const auto& [place, song] : c.stays) EXPECT_EQ(read(run + "/" + place), copies.at(song)) << place.toStdString();
        // A failed song's former place is as the change left it.
        for (const QString& song : c.failed) {
            const auto before = at_home.find(song);
            EXPECT_EQ(present(song), before != at_home.end()) << song.toStdString();
            if (before != at_home.end() && before->second) {
                EXPECT_EQ(read(song), *before->second) << song.toStdString();
            }
        }
        for (const QString& p : made_pipes) EXPECT_TRUE(is_pipe(p)) << "a pipe stays where it is: " << p.toStdString();
    }
}

// A link planted at the name the next run folder will have, or at its Music folder, would take
// the songs and their manifest out of the review folder: the move refuses it, and nothing
// outside changes.
TEST_F(ReviewTest, AMoveNeverGoesThroughALinkAtItsRunFolder) {
    const QString a = d + "Music/a.mp3", b = d + "Music/b.mp3", outside = d + "Outside";
    const struct {
        const char* what;
        std::function<void(const QString& run)> plant;
    } cases[]{
        {"the run folder", [&](const QString& run) { QFile::link(outside, run); }},
        {"the run's Music folder",
         [&](const QString& run) {
             QDir().mkpath(run);
             QFile::link(outside, run + "/Music");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir(d + REVIEW_DIR_NAME).removeRecursively();
        QDir(outside).removeRecursively();
        QDir().mkpath(outside);
        QDir().mkpath(d + REVIEW_DIR_NAME);
        put_file(a, song_bytes(1));
        put_file(b, song_bytes(2));
        // The run folder is named by the second the move starts: every name of the next seconds.
        const QDateTime now = QDateTime::currentDateTime();
        for (int sec = 0; sec < 10; ++sec)
            c.plant(d + REVIEW_DIR_NAME + "/" + now.addSecs(sec).toString("yyyy-MM-dd HH-mm-ss"));

        const MoveResult r = move({a, b});
        EXPECT_TRUE(r.moved.isEmpty());
        EXPECT_TRUE(r.run_dirs.isEmpty());
        ASSERT_EQ(r.failed.size(), 2u);
        for (const Failure& f : r.failed) EXPECT_TRUE(f.second.contains("is a link")) << f.second.toStdString();
        EXPECT_EQ(read(a), song_bytes(1));
        EXPECT_EQ(read(b), song_bytes(2));
        EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside).entryList().join(' ').toStdString();
        EXPECT_TRUE(runs().empty());
    }
}

// A run folder replaced by a link to a folder of a run's look elsewhere: the put-back lists it
// not, and refuses it, before it reads, moves or removes anything there.
TEST_F(ReviewTest, APutBackNeverGoesThroughALinkedRunFolder) {
    const QString a = d + "Music/a.mp3", elsewhere = d + "Elsewhere/run";
    put_file(a, song_bytes(1));
    const QString run = move({a}).run_dirs[0];
    QDir().mkpath(d + "Elsewhere");
    ASSERT_TRUE(QDir().rename(run, elsewhere));
    ASSERT_TRUE(QFile::link(elsewhere, run));
    const QByteArray listing = read(elsewhere + "/" + MANIFEST);

    EXPECT_TRUE(runs().empty());
    EXPECT_THROW(undo(run), std::runtime_error);
    EXPECT_FALSE(present(a));
    EXPECT_EQ(read(elsewhere + "/Music/a.mp3"), song_bytes(1));
    EXPECT_EQ(read(elsewhere + "/" + MANIFEST), listing);
    EXPECT_EQ(QFileInfo(run).symLinkTarget(), elsewhere);
}

// The manifest cannot be rewritten after some songs went home: those are counted as put back,
// and the one left stays listed and waiting.
TEST_F(ReviewTest, APutBackWhoseManifestCannotBeRewrittenCountsWhatWentHome) {
    const QString a = d + "Songs/a.mp3", b = d + "Songs/b.mp3";
    put_file(a, song_bytes(1));
    put_file(b, song_bytes(2));
    const QString run = move({a, b}).run_dirs[0];
    put_file(a, "a new song of the same name");
    ASSERT_TRUE(QDir().mkpath(run + "/" + MANIFEST + ".tmp/in the way"));  // the rewrite cannot make its file

    UndoResult u;
    EXPECT_NO_THROW(u = undo(run));
    EXPECT_EQ(u.restored, QStringList({b}));
    ASSERT_EQ(u.failed.size(), 1u);
    EXPECT_EQ(u.failed[0].first, a);
    EXPECT_EQ(u.clashes, 1);
    EXPECT_EQ(read(b), song_bytes(2));
    EXPECT_EQ(read(run + "/Songs/a.mp3"), song_bytes(1));
    ASSERT_EQ(runs().size(), 1u);
    EXPECT_EQ(runs()[0].files, 1);
}

TEST_F(ReviewTest, RunsAreNewestFirstAcrossDrives) {
    const QString early = home + "/" + REVIEW_DIR_NAME + "/2026-11-26 09-00-00";
    const QString late = d + REVIEW_DIR_NAME + "/2026-11-26 14-03-05";
    const QString song = home + "/Music/a.mp3";
    put_file(early + "/Music/a.mp3", song_bytes(1));
    put_file(early + "/" + MANIFEST, _manifest_bytes({{song, early + "/Music/a.mp3", "t"}}));
    put_file(late + "/" + MANIFEST, _manifest_bytes({{d + "S/b.mp3", late + "/S/b.mp3", "t"}}));  // copy deleted by hand
    QDir().mkpath(d + REVIEW_DIR_NAME + "/2027-01-01 00-00-00");  // no manifest
    const std::vector<duplicates::Run> r = runs();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].dir, late);
    EXPECT_EQ(r[0].files, 0);
    EXPECT_EQ(r[1].dir, early);
    EXPECT_EQ(r[1].files, 1);
}

TEST_F(ReviewTest, DeleteRunGoesToTheTrashOrTouchesNothing) {
    const QString a = d + "Songs/a.mp3";
    put_file(a, song_bytes(1));
    const QString run = move({a}).run_dirs[0];
    const QString link = desktop + "/" + REVIEW_DIR_NAME + " (D).lnk";
    ASSERT_TRUE(present(link));
    {
        LogCapture log;
        EXPECT_FALSE(delete_run(run, [](const QString&) { return false; }));
        EXPECT_EQ(log.count("duplicates: review folder " + run + " to trash: False"), 1);
        EXPECT_TRUE(QFileInfo::exists(run + "/Songs/a.mp3"));
        EXPECT_TRUE(present(link));
    }
    EXPECT_TRUE(delete_run(run, [](const QString& p) { return fake_os().trash(p); }));
    EXPECT_EQ(fake_os().trashed.last(), run);
    EXPECT_FALSE(QFileInfo::exists(d + REVIEW_DIR_NAME));
    EXPECT_FALSE(present(link));
}

TEST_F(ReviewTest, ShortcutsOfTheUserAreNeverReplacedOrRemoved) {
    const QString link = desktop + "/" + REVIEW_DIR_NAME + " (D).lnk";
    ASSERT_TRUE(QFile::link(d + "nowhere", link));  // a broken link of the user's
    const QString a = d + "Songs/a.mp3";
    put_file(a, song_bytes(1));
    const QString run = move({a}).run_dirs[0];
    EXPECT_TRUE(fake_os().shortcuts.isEmpty());
    undo(run);
    EXPECT_FALSE(QFileInfo::exists(d + REVIEW_DIR_NAME));
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), d + "nowhere");

    // No Desktop at all: the move still happens, the shortcut failure is only logged.
    QDir(desktop).removeRecursively();
    LogCapture log;
    EXPECT_EQ(move({a}).moved.size(), 1);
    EXPECT_EQ(log.count("duplicates: desktop shortcut", "ERROR"), 1);
}

}  // namespace
}  // namespace quarlo::test
