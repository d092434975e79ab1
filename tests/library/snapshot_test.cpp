/*
 * Checks what a rebuild publishes from the index table and the collections of the DJ programs:
 * which songs come out, in what order, and which source each field is taken from. A test fills the
 * index through index_row() or SQL of its own, hands records and playlists to lib with set(),
 * calls rebuild(), and only then reads the result through track(), tracks() or snapshot(). Songs
 * with a row come first, in row order, and songs that only a collection knows follow. The later
 * tests cover names that teach the vocabulary, extreme rowids, a read that fails and rebuilds that
 * run at once.
 */
#include "library/library_fixture.h"

#include "core/folders.h"
#include "library/style_tags.h"

#include <QDir>
#include <gtest/gtest.h>
#include <limits>
#include <thread>

namespace quarlo::test {
namespace {

using namespace library;

class SnapshotTest : public LibraryFixture {};

// The first rebuild counts as a change even though the list is empty before and after it: the
// version goes from 0 to 1 and one change is reported.
TEST_F(SnapshotTest, ANewLibraryIsEmptyAtVersionZeroAndAnEmptyRebuildPublishesOne) {
    EXPECT_TRUE(QDir(folders::data_dir()).exists());
    EXPECT_EQ(lib->snapshot()->version, 0);
    EXPECT_TRUE(lib->tracks()->empty());
    lib->rebuild();
    EXPECT_EQ(lib->snapshot()->version, 1);
    EXPECT_TRUE(lib->tracks()->empty());
    EXPECT_EQ(changes, 1);
}

// The row is inserted with its path alone, so every other column without a default is NULL. With
// no title to show, display falls back to the file name without its extension. The search text of
// the tags is framed by a space at each end, so a song without tags has just those two spaces.
TEST_F(SnapshotTest, NullIndexValuesBecomeDefaults) {
    const QString path = c + "Music/Downloads/null.mp3";
    lib->_db()->prepare("INSERT INTO files (path) VALUES (?)").bind_all(path).run();
    lib->rebuild();
    const TrackPtr t = track(path);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->title, "");
    EXPECT_EQ(t->key, "");
    EXPECT_EQ(t->bpm, 0.0);
    EXPECT_EQ(t->bitrate, 0);
    EXPECT_EQ(t->size, 0);
    EXPECT_EQ(t->added, 0.0);
    EXPECT_EQ(t->tag_hay, "  ");
    EXPECT_EQ(t->display, "null");
}

TEST_F(SnapshotTest, MergeFollowsTheProgramsPrecedence) {
    // The sources of each song differ: both has a row and three records, rbse a row with Rekordbox
    // and Serato, rate a row with Traktor, only a file in Traktor, and late a file in Rekordbox
    // and Serato. Two collections list gone, but it has neither a row nor a file, so it must not
    // come out.
    const QString both = c + "both.mp3", rbse = c + "rbse.mp3", only = c + "only.mp3", gone = c + "gone.mp3",
                  rate = c + "rate.mp3", late = c + "late.mp3";
    index_row(both, "File title", 256);
    index_row(rbse, "File title", 0, 1.0, 0.0, {}, {}, "File album");
    index_row(rate, "", 0);
    put_file(only, "song");
    put_file(late, "song");
    lib->nml.set(collection({
        Track{.path = both, .title = "", .playcount = 5, .bitrate = 320, .in_traktor = true, .genre = ""},
        Track{.path = only, .title = "Traktor only", .playcount = 0, .in_traktor = true, .genre = "Techno"},
        Track{.path = gone, .title = "Gone", .in_traktor = true},
        Track{.path = rate, .bitrate = 320, .in_traktor = true},
    }));
    lib->others[Dj::rekordbox].songs.set(collection({
        Track{.path = both, .title = "Rekordbox title", .in_rekordbox = true, .genre = "House"},
        Track{.path = rbse, .title = "Rekordbox title", .artist = "RB artist", .bpm = 0.0, .in_rekordbox = true},
        Track{.path = gone, .title = "Gone", .in_rekordbox = true},
        Track{.path = late, .title = "Rekordbox late", .playcount = 2, .in_rekordbox = true},
    }));
    lib->others[Dj::serato].songs.set(collection({
        Track{.path = both, .playcount = 9, .in_serato = true},
        Track{.path = rbse, .title = "Serato title", .bpm = 120.0, .key = "Am", .in_serato = true},
        Track{.path = late, .title = "Serato late", .key = "Cm", .playcount = 4, .in_serato = true},
    }));
    lib->rebuild();

    // Rows come first, in the order they were written. Then come the songs without a row:
    // Traktor's only before Rekordbox's late.
    QStringList order;
    for (const TrackPtr& t : *lib->tracks()) order << t->path;
    EXPECT_EQ(order, QStringList({both, rbse, rate, only, late}));

    const TrackPtr b = track(both);
    EXPECT_EQ(b->title, "File title");  // Traktor's is empty; Rekordbox never names a Traktor song
    // The records say 5 (Traktor) and 9 (Serato), and 9 is shown.
    EXPECT_EQ(b->playcount, 9);
    // The row's own 256 stands against Traktor's 320. Where the row holds 0, as for rate below,
    // Traktor's 320 fills it.
    EXPECT_EQ(b->bitrate, 256);
    // Traktor's genre is empty, which counts as not given, so Rekordbox's is used.
    EXPECT_EQ(b->genre, "House");
    EXPECT_TRUE(b->in_traktor && b->in_rekordbox && b->in_serato && !b->in_virtualdj);
    EXPECT_EQ(b->size, 10);

    const TrackPtr r = track(rbse);
    // Without a Traktor record, Rekordbox's title replaces the one from the file, and Serato's,
    // which is merged later, does not replace it again. The album stays the file's because no
    // record has one.
    EXPECT_EQ(r->title, "Rekordbox title");
    EXPECT_EQ(r->artist, "RB artist");
    EXPECT_EQ(r->album, "File album");
    // Both the row and Rekordbox hold 0.0, which means no tempo is known, so Serato's 120.0 gets
    // in.
    EXPECT_EQ(r->bpm, 120.0);
    EXPECT_EQ(r->key, "Am");

    EXPECT_EQ(track(rate)->bitrate, 320);

    const TrackPtr o = track(only);
    EXPECT_EQ(o->title, "Traktor only");
    EXPECT_EQ(o->playcount, 0);
    // The record gives no added time, yet a song known from a collection alone must still come out
    // with one.
    EXPECT_GT(o->added, 0.0);
    EXPECT_TRUE(o->in_traktor);
    EXPECT_FALSE(track(gone));

    // A song a collection brought takes a later collection's record too.
    const TrackPtr l = track(late);
    // Rekordbox brought the song, so its title stays. Serato only fills the key that was missing
    // and raises the play count from 2 to 4.
    EXPECT_EQ(l->title, "Rekordbox late");
    EXPECT_EQ(l->key, "Cm");
    EXPECT_EQ(l->playcount, 4);
    EXPECT_TRUE(l->in_rekordbox && l->in_serato && !l->in_traktor);

    // Songs without a row must be finalized just like those with one, so this loop covers both
    // sorts.
    for (const TrackPtr& t : *lib->tracks()) {
        EXPECT_EQ(t->source, "local");
        EXPECT_TRUE(t->name_key.has_value());
        EXPECT_FALSE(t->hay.isEmpty());
    }
}

// A row of the index and a collection's record of the same file are one song whichever way
// each spells the path; the song keeps the index's spelling (a capital I with a dot takes the
// full lower-case rules).
TEST_F(SnapshotTest, ARowAndARecordOfOneFileAreOneSongHoweverEachSpellsIt) {
    struct Case {
        QString row, record;
    };
    // The pairs are the same spelling, another letter case, a backslash for a slash, and the
    // dotted capital I. The last one lower-cases to two characters, an i and a combining dot, so
    // folding that maps one character to one would miss the match.
    const Case cases[] = {
        {c + "Music/Same.mp3", c + "Music/Same.mp3"},
        {c + "Music/Case.mp3", c + "MUSIC/case.MP3"},
        {c + "Music/Slash.mp3", c + "Music\\Slash.mp3"},
        {c + QString::fromUtf8("Music/İstanbul.mp3"), c + QString::fromUtf8("music/i̇stanbul.mp3")},
    };
    TrackMap songs;
    for (const Case& k : cases) {
        index_row(k.row, "Row title");
        // The record is stored under the key of its own spelling. It meets the row only if
        // path_key() gives the same key for both spellings.
        songs.insert_or_assign(path_key(k.record), test::record_of(Track{
                                                       .path = k.record, .playcount = 3, .in_traktor = true}));
    }
    lib->nml.set(std::move(songs));
    lib->rebuild();
    // A pair that failed to match would show up as a fifth song.
    ASSERT_EQ(lib->tracks()->size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const TrackPtr t = lib->tracks()->at(i);
        EXPECT_EQ(t->path, cases[i].row) << i;
        EXPECT_TRUE(t->in_traktor) << i;
        EXPECT_EQ(t->playcount, 3) << i;
        EXPECT_EQ(t->title, "Row title") << i;
    }
}

TEST_F(SnapshotTest, PathsThatDifferInCaseAreOneSongWithTheLaterRow) {
    index_row(c + "Song.mp3", "First");
    index_row(c + "other.mp3", "Other");
    index_row(c + "SONG.MP3", "Second");
    lib->rebuild();
    ASSERT_EQ(lib->tracks()->size(), 2u);
    // The later row takes over the place of the first: "Second" stands at 0, ahead of "Other",
    // which was written between them.
    EXPECT_EQ(lib->tracks()->at(0)->title, "Second");
}

// A large index is read in two halves at once. With a large collection merged in, the snapshot
// must be the one a single pass in order gives, also for two spellings of one path that fall
// into different halves.
TEST_F(SnapshotTest, ALargeLibraryComesOutInRowOrderWithTheLaterOfTwoSpellings) {
    // Row 10 lies in the first half and row 29990 in the second, and both name the same file. Both
    // numbers are even, so neither spelling gets a Traktor record, and the title that comes out
    // tells which row won.
    constexpr int ROWS = 30000, TWICE = 10, AGAIN = ROWS - 10;
    auto path = [&](int i) {
        return i == TWICE ? c + "Sets/Twice.mp3" : i == AGAIN ? c + "SETS/twice.MP3" : c + QStringLiteral("Sets/song %1.mp3").arg(i);
    };
    TrackMap traktor;  // every other song, with names and plays of its own
    {
        auto db = lib->_db();
        // One transaction holds all 30000 inserts, since SQLite would otherwise commit each row by
        // itself. It must be committed before rebuild() so that the reading connections see the
        // rows.
        sqlite::Transaction tx(*db);
        auto insert = db->prepare(index::INSERT);
        for (int i = 0; i < ROWS; ++i) {
            insert.bind_all(path(i), 100.0, std::int64_t(10), QStringLiteral("t%1").arg(i), QString(), QString(), 0.0,
                            QString(), std::int64_t(0), 1.0, std::int64_t(0));
            insert.run();
            if (i % 2 == 1)
                traktor.insert_or_assign(path_key(path(i)), test::record_of(Track{
                                                                .path = path(i),
                                                                .title = QStringLiteral("n%1").arg(i),
                                                                .playcount = i,
                                                                .in_traktor = true}));
        }
        tx.commit();
    }
    lib->nml.set(std::move(traktor));
    lib->rebuild();
    const auto& tracks = *lib->tracks();
    ASSERT_EQ(tracks.size(), std::size_t(ROWS - 1));
    // Here i counts rows and at counts songs, and the two part by one once row 29990 is skipped.
    // At i = 10 the expected row is 29990, so the title is "t29990" with no plays; at i = 29991
    // the song at 29990 must be "n29991" with 29991 plays.
    for (int i = 0, at = 0; i < ROWS; ++i) {
        if (i == AGAIN) continue;  // the second spelling took the first one's place
        const int row = i == TWICE ? AGAIN : i;
        const Track& t = *tracks[std::size_t(at++)];
        ASSERT_EQ(t.title, QString::fromLatin1(row % 2 ? "n%1" : "t%1").arg(row)) << "row " << i;
        ASSERT_EQ(t.playcount, row % 2 ? row : 0) << "row " << i;
        ASSERT_EQ(t.in_traktor, row % 2 == 1) << "row " << i;
    }
    // The later row gives the song its spelling as well as its title.
    EXPECT_EQ(tracks[TWICE]->path, c + "SETS/twice.MP3");
}

TEST_F(SnapshotTest, StyleTagsJoinEveryProgramsPlaylistsWithoutChangingTraktorsMap) {
    const QString song = c + "Sets/House/a.mp3";
    index_row(song);
    PlaylistMap own;
    own[path_key(song)] = QStringList({"Traktor list"});
    lib->playlists.set(own);
    PlaylistMap rb;
    rb[path_key(song)] = QStringList({"RB list"});
    lib->others[Dj::rekordbox].playlists.set(rb);
    lib->rebuild();
    // The order counts: the nearest folder first, then its parent, then Traktor's playlists, then
    // those of the other programs.
    const StyleTags want{{FOLDER_KIND(), "House"}, {FOLDER_KIND(), "Sets"}, {PLAYLIST_KIND(), "Traktor list"}, {PLAYLIST_KIND(), "RB list"}};
    EXPECT_EQ(track(song)->tags, want);
    EXPECT_EQ(track(song)->tag_hay, " house sets traktor list rb list ");
    // Rekordbox's list must be joined to a copy. Appended to Traktor's own map, it would be there
    // again at the next rebuild.
    EXPECT_EQ(*lib->playlists.get()->find(path_key(song)), QStringList({"Traktor list"}));
}

TEST_F(SnapshotTest, SongsOfAlternatingFoldersKeepTheirOwnFolderTags) {
    // The folders run House, Techno, House, House, so tags carried over from the song before would
    // show up on b1 or a2. The last song adds a playlist to folder tags that a1 and a2 have too,
    // and theirs must stay at two.
    const QString a1 = c + "Sets/House/a1.mp3", b1 = c + "Sets/Techno/b1.mp3", a2 = c + "Sets/House/a2.mp3",
                  a3 = c + "Sets/House/a3.mp3";
    for (const QString& p : {a1, b1, a2, a3}) index_row(p);
    PlaylistMap own;
    own[path_key(a3)] = QStringList({"Peak"});
    lib->playlists.set(own);
    lib->rebuild();
    const StyleTags house{{FOLDER_KIND(), "House"}, {FOLDER_KIND(), "Sets"}};
    const StyleTags techno{{FOLDER_KIND(), "Techno"}, {FOLDER_KIND(), "Sets"}};
    EXPECT_EQ(track(a1)->tags, house);
    EXPECT_EQ(track(b1)->tags, techno);
    EXPECT_EQ(track(a2)->tags, house);
    EXPECT_EQ(track(a3)->tags.size(), 3u);
    EXPECT_EQ(track(a1)->tag_hay, " house sets ");
    EXPECT_EQ(track(b1)->tag_hay, " techno sets ");
    EXPECT_EQ(track(a3)->tag_hay, " house sets peak ");
    // Songs with the same tags share one search text, wherever they stand.
    EXPECT_EQ(track(a2)->tag_hay.constData(), track(a1)->tag_hay.constData());
}

// "ספר" stored backwards shows no direction by its spelling; three names that hold it in normal
// order beside a common word teach it. Titles, artists and file names teach; albums do not.
TEST_F(SnapshotTest, TheVocabularyLearnsFromTitlesArtistsAndFileNames) {
    const QString teacher = QString::fromUtf8("שלום ספר"), backwards = QString::fromUtf8("רפס");
    struct Case {
        const char* field;
        bool teaches;
    };
    // Album stands last, after three cases that taught the same word. It passes only if a rebuild
    // learns from its own songs and drops what an earlier one had learned.
    for (const Case& k : {Case{"title", true}, Case{"artist", true}, Case{"file", true}, Case{"album", false}}) {
        const QString field = QString::fromLatin1(k.field);
        // A library of its own, so that each case is a rebuild from nothing.
        lib = std::make_unique<Library>();
        lib->db_path = in_tmp("index-" + field + ".db");
        for (int i = 0; i < 3; ++i) {
            const QString n = QString::number(i);
            // The number makes three different paths, since three rows with one path would be a
            // single song and teach the word once. Only the field under test holds the teaching
            // words.
            index_row(field == "file" ? c + teacher + " " + n + ".mp3" : c + "t" + n + ".mp3",
                      field == "title" ? teacher : QString(), 0, 1.0, 0.0, {}, field == "artist" ? teacher : QString(),
                      field == "album" ? teacher : QString());
        }
        index_row(c + "student.mp3", backwards);
        lib->rebuild();
        const TrackPtr student = track(c + "student.mp3");
        ASSERT_TRUE(student) << k.field;
        EXPECT_EQ(student->display, k.teaches ? QString::fromUtf8("ספר") : backwards) << k.field;
    }
}

// A large index is read in two halves, and the names that teach the vocabulary are gathered as
// the rows are read. Wherever the teaching songs stand (either half, or a collection alone), the
// student is turned; a row written again under another spelling takes its name out again.
TEST_F(SnapshotTest, ALargeLibraryLearnsFromTheNamesOfEverySongWhereverItStands) {
    constexpr int ROWS = 24000;
    const QString teacher = QString::fromUtf8("שלום ספר"), backwards = QString::fromUtf8("רפס");
    enum Where { Early, Late, CollectionOnly, WrittenAgain };
    // WrittenAgain comes last, so the word learned in the cases before it must be gone as well.
    for (const Where where : {Early, Late, CollectionOnly, WrittenAgain}) {
        lib = std::make_unique<Library>();
        lib->db_path = in_tmp(QStringLiteral("large-%1.db").arg(int(where)));
        // The teachers are rows 0 to 2 for Early and rows 23997 to 23999 for the other cases.
        auto teaching = [&](int i) { return where == Early ? i < 3 : i >= ROWS - 3; };
        const QString student = c + "Sets/student.mp3";
        TrackMap traktor;
        {
            auto db = lib->_db();
            sqlite::Transaction tx(*db);
            auto insert = db->prepare(index::INSERT);
            auto row = [&](const QString& path, const QString& title) {
                insert.bind_all(path, 100.0, std::int64_t(10), title, QString(), QString(), 0.0, QString(),
                                std::int64_t(0), 1.0, std::int64_t(0));
                insert.run();
            };
            for (int i = 0; i < ROWS; ++i) {
                const QString path = c + QStringLiteral("Sets/song %1.mp3").arg(i);
                // The student goes in before row 12000, in the middle of the table. Early teachers
                // are read before it and late ones after it, so its name can't be settled until
                // all the names are gathered.
                if (i == ROWS / 2) row(student, backwards);
                if (!teaching(i)) {
                    row(path, QStringLiteral("t%1").arg(i));
                } else if (where == CollectionOnly) {
                    // The file has to exist, because a song that only a collection lists is left
                    // out when its file is missing.
                    put_file(path, "song");
                    traktor.insert_or_assign(path_key(path), test::record_of(
                                                                 Track{.path = path, .title = teacher, .in_traktor = true}));
                } else {
                    row(path, teacher);
                }
            }
            // These rows differ from the teaching ones only in the case of the folder, so they
            // replace them and their title "plain" takes the teacher's place. No teaching name is
            // left, and the student stays backwards.
            if (where == WrittenAgain) {
                for (int i = ROWS - 3; i < ROWS; ++i) row(c + QStringLiteral("SETS/song %1.mp3").arg(i), "plain");
            }
            tx.commit();
        }
        lib->nml.set(std::move(traktor));
        lib->rebuild();
        const TrackPtr s = track(student);
        ASSERT_TRUE(s) << where;
        EXPECT_EQ(s->display, where == WrittenAgain ? backwards : QString::fromUtf8("ספר")) << where;
    }
}

// Rowids far apart (left so by deletions, or set by another program) make a wide range of few
// rows: every row still comes out once, in rowid order.
TEST_F(SnapshotTest, RowidsAtTheEndsOfTheirRangeComeOutOnceInOrder) {
    // The largest 64-bit rowid has no successor, so a range that ends one past the last row would
    // overflow. Cutting the range at its middle puts three of these rows in the lower part and two
    // in the upper.
    const std::int64_t rowids[] = {1, 5, 1000000, std::numeric_limits<std::int64_t>::max() - 3,
                                   std::numeric_limits<std::int64_t>::max()};
    for (const std::int64_t rowid : rowids) {
        auto db = lib->_db();
        db->prepare("INSERT INTO files (rowid, path, mtime, size, title, added, tags_unread) VALUES (?,?,?,?,?,?,?)")
            .bind_all(rowid, c + QStringLiteral("r%1.mp3").arg(rowid), 100.0, std::int64_t(10), QStringLiteral("t"),
                      1.0, std::int64_t(0))
            .run();
    }
    lib->rebuild();
    QStringList order;
    for (const TrackPtr& t : *lib->tracks()) order << t->path;
    QStringList expected;
    // The list above is ascending, so walking it gives the order the songs must have.
    for (const std::int64_t rowid : rowids) expected << c + QStringLiteral("r%1.mp3").arg(rowid);
    EXPECT_EQ(order.join('\n').toStdString(), expected.join('\n').toStdString());
}

TEST_F(SnapshotTest, AFailedIndexReadKeepsTheSnapshot) {
    index_row(c + "a.mp3");
    lib->rebuild();
    const auto before = lib->snapshot();
    const QString good = lib->db_path;
    // The folder does not exist, so SQLite can't create the database there and the rebuild throws.
    lib->db_path = in_tmp("no/such/folder/index.db");
    EXPECT_THROW(lib->rebuild(), sqlite::Error);
    // The pointers are compared: the very same snapshot must still be published, not an equal one.
    EXPECT_EQ(lib->snapshot(), before);
    EXPECT_EQ(changes, 1);
    lib->db_path = good;
    lib->rebuild();
    // The failed rebuild used up no version number, so the next good one is 2.
    EXPECT_EQ(lib->snapshot()->version, 2);
}

TEST_F(SnapshotTest, ConcurrentRebuildsPublishOneCompleteListEach) {
    for (int i = 0; i < 200; ++i) index_row(c + QStringLiteral("s%1.mp3").arg(i));
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done) {
            const auto s = lib->snapshot();
            // Version 0 is the empty snapshot from before the first rebuild. From version 1 on,
            // all 200 songs must be there, since the rows were written before the threads started.
            if (s->version > 0) {
                EXPECT_EQ(s->tracks.size(), 200u);
            }
        }
    });
    std::thread a([&] { lib->rebuild(); });
    std::thread b([&] { lib->rebuild(); });
    a.join();
    b.join();
    // The reader runs until this is set, so it must come before reader.join(), which would
    // otherwise wait forever.
    done = true;
    reader.join();
    // Two overlapping calls must not merge into one or publish the same version: each counts once.
    EXPECT_EQ(lib->snapshot()->version, 2);
    EXPECT_EQ(changes, 2);
}

}  // namespace
}  // namespace quarlo::test
