// Serato 5's master.sqlite: songs, crates, history, the decks of the open session and the drive
// of every location.
#include "library/collections_fixture.h"

#include "text/keys.h"
#include "util/sqlite.h"

#include <cstdio>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using djfiles::MasterSqlite;
using Asset = MasterSqlite::Asset;
using Entry = MasterSqlite::Entry;

// MAY17 of the fixture in the signed seconds that master.sqlite's rows hold.
constexpr std::int64_t SQLITE_MAY17 = 1715947200;
const sqlite::Value NONE = std::monostate{};

class SeratoSqlite : public CollectionsTest {
protected:
    void SetUp() override {
        CollectionsTest::SetUp();
        path = home() + "/AppData/Local/Serato/Library/master.sqlite";
        QDir().mkpath(QFileInfo(path).path());
        db = std::make_unique<MasterSqlite>(path);
        db->location(2);
    }
    // A song file on a drive root.
    static QString song_on(const QString& root, const QString& rel) {
        put_file(root + rel);
        return root + rel;
    }
    CollectionPtr track(const CollectionData& d, const QString& native) const {
        const CollectionPtr* t = d.songs.find(path_key(native));
        return t ? *t : nullptr;
    }

    QString path;
    std::unique_ptr<MasterSqlite> db;
};

TEST_F(SeratoSqlite, SongsOfEveryLocationWithTheirNumbers) {
    const QString e = fake_drives().add_drive("E:", DriveKind::Removable);
    song_on(e, "Gig/e1.mp3");
    db->location(5, "uuid-e");
    db->location(6, QByteArray(""));       // no uuid: remembered by id
    db->location(7, "uuid-gone");          // its songs lie on no drive
    db->location(8, "uuid-empty");         // no songs at all
    struct Row {
        Asset asset;
        std::int64_t kbps;
    };
    const Row rows[] = {
        {{1, 2, "Users/dj/Music/own.mp3", " Own ", "Artist ", "Album", " Genre ", 127.996, QString("Em"),
          std::int64_t(320000), std::int64_t(5000), std::int64_t(4)},
         320},
        {{2, 2, "Users/dj/Music/low.mp3", "Low", "", "", "", NONE, NONE, std::int64_t(999), NONE, NONE}, 0},
        {{3, 2, "Users/dj/Music/max.mp3", "Max", "", "", "", QString("128"), QString(), std::int64_t(4999999)}, 4999},
        {{4, 2, "Users/dj/Music/over.mp3", "Over", "", "", "", 0.0, QString(), std::int64_t(5000000)}, 0},
        {{5, 5, "Gig/e1.mp3", "On E"}, 320},
        {{6, 5, "Gig/missing-file.mp3", "Listed anyway"}, 320},
        {{7, 7, "Lost/x.mp3", "Lost"}, 0},
        {{8, 6, "", "No path"}, 0},
    };
    for (const Row& r : rows) db->asset(r.asset);

    const CollectionData d = serato_db::load_sqlite(path);
    EXPECT_EQ(d.songs.size(), 6u);
    const CollectionPtr own = track(d, c + "Users/dj/Music/own.mp3");
    ASSERT_TRUE(own);
    EXPECT_EQ(own->title, "Own");
    EXPECT_EQ(own->artist, "Artist");
    EXPECT_EQ(own->genre, "Genre");
    EXPECT_EQ(own->bpm, 128.0);
    EXPECT_EQ(own->key, keys::normalize_key_text("Em"));
    EXPECT_EQ(own->size, 5000);
    EXPECT_EQ(own->playcount, 4);
    const CollectionPtr low = track(d, c + "Users/dj/Music/low.mp3");
    EXPECT_EQ(low->bpm, 0.0);
    EXPECT_EQ(low->key, "");
    EXPECT_EQ(low->size, 0);
    EXPECT_EQ(low->playcount, 0);
    for (const Row& r : rows) {
        if (r.asset.location != 2) continue;
        EXPECT_EQ(track(d, c + r.asset.portable_id)->bitrate, r.kbps) << r.asset.portable_id.toStdString();
    }
    EXPECT_EQ(track(d, c + "Users/dj/Music/max.mp3")->bpm, 128.0);
    EXPECT_TRUE(track(d, e + "Gig/e1.mp3"));
    EXPECT_TRUE(track(d, e + "Gig/missing-file.mp3"));  // existence is not checked per song
}

// Keys and genres are made once per distinct text: every song still gets its own song's.
TEST_F(SeratoSqlite, RepeatedKeysAndGenresStayEachSongsOwn) {
    const struct {
        const char* file;
        const char* genre;
        sqlite::Value key;
        const char* want_genre;
    } songs[] = {
        {"a.mp3", " House", QString("Em"), "House"},
        {"b.mp3", "Techno ", QString("8A"), "Techno"},
        {"c.mp3", " House", QString("Em"), "House"},
        {"d.mp3", "", NONE, ""},
        {"e.mp3", "house", QString("em"), "house"},
    };
    std::int64_t id = 0;
    for (const auto& s : songs) {
        Asset a{++id, 2, QStringLiteral("Users/dj/Music/") + s.file, s.file, "", "", s.genre};
        a.key = s.key;
        db->asset(a);
    }
    const CollectionData d = serato_db::load_sqlite(path);
    for (const auto& s : songs) {
        const CollectionPtr t = track(d, c + "Users/dj/Music/" + s.file);
        ASSERT_TRUE(t) << s.file;
        EXPECT_EQ(t->genre, s.want_genre) << s.file;
        const auto* key = std::get_if<QString>(&s.key);
        EXPECT_EQ(t->key, keys::normalize_key_text(key ? *key : QString())) << s.file;
    }
    EXPECT_EQ(track(d, c + "Users/dj/Music/a.mp3")->key, track(d, c + "Users/dj/Music/c.mp3")->key);
    EXPECT_NE(track(d, c + "Users/dj/Music/a.mp3")->key, track(d, c + "Users/dj/Music/b.mp3")->key);
}

TEST_F(SeratoSqlite, LocationsAreProbedOnceAndAgainWhenDrivesChange) {
    db->location(5, "uuid-f");
    db->location(6, QByteArray());
    db->asset({1, 5, "Sets/f.mp3", "F"});
    db->asset({2, 6, "Sets/g.mp3", "G"});
    const auto roots = [&] {
        const auto con = serato_db::_sql(path);
        return serato_db::_location_roots(*con);
    };
    // Nothing found yet: remembered as none.
    auto r = roots();
    EXPECT_EQ(r.value(2), "C:\\");
    EXPECT_FALSE(r.contains(5));
    EXPECT_FALSE(r.contains(6));

    // The drive is plugged in later: the set of drives changed, so it is looked for again.
    const QString f = fake_drives().add_drive("F:", DriveKind::Removable);
    song_on(f, "Sets/f.mp3");
    song_on(f, "Sets/g.mp3");
    r = roots();
    EXPECT_EQ(r.value(5), "F:\\");
    EXPECT_EQ(r.value(6), "F:\\");

    // Once found, a root is not probed again while its drive is there, even when the song goes.
    QFile::remove(f + "Sets/f.mp3");
    EXPECT_EQ(roots().value(5), "F:\\");

    // Its drive gone, the root goes with it.
    fake_drives().remove_drive("F:");
    EXPECT_FALSE(roots().contains(5));
}

TEST_F(SeratoSqlite, CratesAndHistorySets) {
    for (std::int64_t i = 1; i <= 6; ++i) db->asset({i, 2, QString("Music/s%1.mp3").arg(i), QString("S%1").arg(i)});
    db->asset({7, 9, "Music/nowhere.mp3"});  // a location that does not exist
    db->asset({8, 2, "Music/S1.MP3", "S1 again"});
    db->container(1, "Parent%%Child", 1, {1, 1, 2, 7});
    db->container(2, " Warm Up ", 1, {2, 8});
    db->container(3, "Prepare", 1, {3});
    db->container(4, "Smart", 2, {4});
    db->container(5, "Parent%% ", 1, {5});
    db->session(1, SQLITE_MAY17 + 7200);
    db->session(2, SQLITE_MAY17 + 100000);
    const Entry entries[] = {
        {.session = 2, .start = SQLITE_MAY17 + 90000, .end = SQLITE_MAY17 + 90030, .portable_id = "Music/s3.mp3"},  // exactly 30 s
        {.session = 1, .start = SQLITE_MAY17 + 100, .end = SQLITE_MAY17 + 400, .portable_id = "Music/s1.mp3"},
        {.session = 1, .start = SQLITE_MAY17 + 500, .end = SQLITE_MAY17 + 800, .portable_id = "Music/s2.mp3"},
        {.session = 1, .start = SQLITE_MAY17 + 900, .end = SQLITE_MAY17 + 1200, .portable_id = "Music/s1.mp3"},
        {.session = 1, .start = SQLITE_MAY17 + 1300, .end = SQLITE_MAY17 + 1329, .portable_id = "Music/s4.mp3"},  // 29 s
        {.session = 1, .start = SQLITE_MAY17 + 1400, .end = 0, .portable_id = "Music/s5.mp3"},
        {.session = 1, .start = SQLITE_MAY17 + 1500, .end = -1, .portable_id = "Music/s5.mp3"},
        {.session = 1, .start = SQLITE_MAY17 + 1600, .end = SQLITE_MAY17 + 1900, .played = 0, .portable_id = "Music/s6.mp3"},
        {.session = 3, .start = SQLITE_MAY17 + 50, .end = SQLITE_MAY17 + 60, .portable_id = "Music/s6.mp3"},  // too short
    };
    for (const Entry& e : entries) db->entry(e);

    const CollectionData d = serato_db::load_sqlite(path);
    const auto crates = [&](const QString& rel) {
        const QStringList* n = d.playlists.find(path_key(c + rel));
        return n ? *n : QStringList();
    };
    EXPECT_EQ(crates("Music/s1.mp3"), QStringList({"Child", "Warm Up"}));  // asset 8 has s1's path
    EXPECT_EQ(crates("Music/s2.mp3"), QStringList({"Child", "Warm Up"}));
    EXPECT_TRUE(crates("Music/s3.mp3").isEmpty());
    EXPECT_TRUE(crates("Music/s4.mp3").isEmpty());
    EXPECT_TRUE(crates("Music/s5.mp3").isEmpty());
    EXPECT_EQ(d.playlists.size(), 2u);
    EXPECT_EQ((*d.songs.find(path_key(c + "Music/s1.mp3")))->title, "S1 again");

    ASSERT_EQ(d.history.size(), 2u);
    EXPECT_EQ(d.history[0].name, "Serato 2024-05-17 #s1");
    EXPECT_EQ(d.history[0].paths, QStringList({c + "Music/s1.mp3", c + "Music/s2.mp3", c + "Music/s1.mp3"}));
    EXPECT_EQ(d.history[1].name, "Serato 2024-05-18 #s2");
    EXPECT_EQ(d.history[1].paths, QStringList({c + "Music/s3.mp3"}));
    // A played song of the collection is one text in memory; s1's entries keep their own case.
    EXPECT_EQ(d.history[0].paths[1].constData(), (*d.songs.find(path_key(c + "Music/s2.mp3")))->path.constData());
    EXPECT_NE(d.history[0].paths[0].constData(), (*d.songs.find(path_key(c + "Music/s1.mp3")))->path.constData());
}

// Asset ids far apart, as a library merged or repaired may have them: the crates still find every
// song by its id, and an id that is no song's finds none.
TEST_F(SeratoSqlite, CratesFindSongsWhateverTheirIds) {
    const std::int64_t ids[] = {3, 7000000, 1000000000000, -4};
    for (const std::int64_t id : ids) db->asset({id, 2, QString("Music/%1.mp3").arg(id), "x"});
    db->container(1, "Far", 1, {1000000000000, -4, 3, 99, 7000000});
    const CollectionData d = serato_db::load_sqlite(path);
    EXPECT_EQ(d.songs.size(), 4u);
    EXPECT_EQ(d.playlists.size(), 4u);
    for (const std::int64_t id : ids) {
        const QStringList* names = d.playlists.find(path_key(c + QString("Music/%1.mp3").arg(id)));
        ASSERT_TRUE(names) << id;
        EXPECT_EQ(*names, QStringList{"Far"}) << id;
    }
}

TEST_F(SeratoSqlite, DecksOfTheOpenSession) {
    EXPECT_TRUE(serato_db::loaded_now_sqlite(path).empty());  // no sessions
    db->session(1, -1);                                        // older and still open
    db->session(2, SQLITE_MAY17);                                     // the newest is closed
    db->entry({.session = 1, .start = 10, .portable_id = "Music/a.mp3"});
    EXPECT_TRUE(serato_db::loaded_now_sqlite(path).empty());

    db->session(3, -1);
    db->entry({.session = 3, .deck = std::int64_t(1), .start = 100, .portable_id = "Music/x.mp3"});
    db->entry({.session = 3, .deck = std::int64_t(1), .start = 100, .end = 400, .portable_id = "Music/x.mp3"});
    db->entry({.session = 3, .deck = QString("2"), .start = 200, .portable_id = "Music/y.mp3"});
    db->entry({.session = 3, .deck = NONE, .start = 300, .portable_id = "Music/n.mp3"});
    db->entry({.session = 3, .deck = QString("left"), .start = 300, .portable_id = "Music/n.mp3"});
    db->entry({.session = 3, .deck = 3.7, .start = 50, .portable_id = "Music/z.mp3"});
    db->entry({.session = 3, .deck = std::int64_t(4), .start = 60, .location = 9, .portable_id = "Music/w.mp3"});
    const serato_db::DeckSongs want = {{2, {200, c + "Music/y.mp3"}}, {3, {50, c + "Music/z.mp3"}}};
    EXPECT_EQ(serato_db::loaded_now_sqlite(path), want);
    // master.sqlite names songs on decks: they are the answer, and the song loaded first is on air.
    EXPECT_EQ(serato_db::loaded_now_any({}), want);
    EXPECT_EQ(serato_db::on_air({}), c + "Music/z.mp3");
}

TEST_F(SeratoSqlite, StampsAndBadDatabases) {
    EXPECT_EQ(serato_db::find_sqlite(), path);
    EXPECT_EQ(serato_db::sqlite_stamp(path).size(), 1u);
    put_file(path + "-wal", "wal");
    const Stamp both = serato_db::sqlite_stamp(path);
    ASSERT_EQ(both.size(), 2u);
    EXPECT_EQ(both[1].path, path + "-wal");
    EXPECT_EQ(both[1].size, 3);
    QFile::remove(path + "-wal");
    EXPECT_TRUE(serato_db::sqlite_stamp(in_tmp("none.sqlite")).empty());

    EXPECT_THROW(serato_db::_sql("relative/master.sqlite"), sqlite::Error);
    put_file(in_tmp("junk.sqlite"), QByteArray(4096, 'j'));
    EXPECT_THROW(serato_db::load_sqlite(in_tmp("junk.sqlite")), sqlite::Error);
    EXPECT_THROW(serato_db::load_sqlite(in_tmp("missing.sqlite")), sqlite::Error);
    // Another Serato version without a column the reader needs.
    {
        sqlite::Db other(in_tmp("other.sqlite"));
        other.exec("CREATE TABLE location (id INTEGER, uuid BLOB); CREATE TABLE asset (id INTEGER)");
    }
    EXPECT_THROW(serato_db::load_sqlite(in_tmp("other.sqlite")), sqlite::Error);
    // A tempo that is no number fails the whole load, which then falls back to the folders.
    db->asset({1, 2, "Music/a.mp3", "A", "", "", "", QString("fast")});
    EXPECT_THROW(serato_db::load_sqlite(path), sqlite::Error);
    // So does a history entry whose start is no number, though the history is read apart.
    db->db().exec("DELETE FROM asset");
    db->asset({1, 2, "Music/a.mp3", "A"});
    db->session(1, SQLITE_MAY17 + 7200);
    db->entry({.session = 1, .start = SQLITE_MAY17 + 100, .end = SQLITE_MAY17 + 400, .portable_id = "Music/a.mp3"});
    EXPECT_NO_THROW(serato_db::load_sqlite(path));
    db->db().exec("UPDATE history_entry SET start_time = 'soon', end_time = 400");
    EXPECT_THROW(serato_db::load_sqlite(path), sqlite::Error);

    QFile::remove(path);
    QDir().mkpath(path);
    EXPECT_FALSE(serato_db::find_sqlite());
}

TEST_F(SeratoSqlite, ADatabaseThatFailsAtEveryTickIsLoggedOnceUntilItWorksAgain) {
    serato_db::loaded_now_any({});  // a good read first: whatever failed before is over
    db.reset();
    put_file(path, QByteArray(4096, 'j'));  // damaged while Serato is followed
    LogCapture log;
    for (int tick = 0; tick < 30; ++tick) EXPECT_TRUE(serato_db::loaded_now_any({}).empty());
    EXPECT_EQ(log.count("serato 5 loaded songs", "ERROR"), 1);
    QFile::remove(path);
    db = std::make_unique<MasterSqlite>(path);
    db->location(2);
    serato_db::loaded_now_any({});
    EXPECT_EQ(log.count("serato 5 loaded songs: works again (the failure came back 29 more times)", "INFO"), 1);
}

TEST_F(SeratoSqlite, WalModeWithAndWithoutItsSharedMemoryFile) {
    db->asset({1, 2, "Music/a.mp3", "A"});
    db.reset();
    {
        // Serato's writer: WAL mode, a row still in the log when the file is read.
        sqlite::Db writer(path);
        for (const char* name : serato_db::_COLLATIONS) writer.add_codepoint_collation(name);
        writer.exec("PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0");
        writer.exec("INSERT INTO asset (id, location_id, portable_id, name) VALUES (2, 2, 'Music/b.mp3', 'B')");
        EXPECT_TRUE(QFileInfo::exists(path + "-wal"));
        EXPECT_TRUE(QFileInfo::exists(path + "-shm"));
        // While the writer holds its connection, the reader sees the logged row.
        EXPECT_EQ(serato_db::load_sqlite(path).songs.size(), 2u);
    }
    // The writer gone, its log checkpointed and removed: a plain read-only open. SQLite may
    // leave side files of its own beside the database; the database itself is never written.
    QDateTime before = QFileInfo(path).lastModified();
    std::printf("wal, writer closed, before a read: -wal %s, -shm %s\n", QFileInfo::exists(path + "-wal") ? "left" : "none",
                QFileInfo::exists(path + "-shm") ? "left" : "none");
    EXPECT_EQ(serato_db::load_sqlite(path).songs.size(), 2u);
    EXPECT_EQ(QFileInfo(path).lastModified(), before);
    std::printf("wal, writer closed, after a read: %s\n", QString("-wal %1, -shm %2")
                                                .arg(QFileInfo::exists(path + "-wal") ? "left" : "none",
                                                     QFileInfo::exists(path + "-shm") ? "left" : "none")
                                                .toUtf8().constData());

    // A log left behind without its shared-memory file (a crashed writer, a copied folder).
    {
        sqlite::Db writer(path);
        for (const char* name : serato_db::_COLLATIONS) writer.add_codepoint_collation(name);
        writer.exec("PRAGMA wal_autocheckpoint=0");
        writer.exec("INSERT INTO asset (id, location_id, portable_id, name) VALUES (3, 2, 'Music/c.mp3', 'C')");
        QFile::remove(in_tmp("kept-wal"));
        ASSERT_TRUE(QFile::copy(path + "-wal", in_tmp("kept-wal")));
    }
    QFile::remove(path + "-shm");
    QFile::remove(path + "-wal");
    ASSERT_TRUE(QFile::copy(in_tmp("kept-wal"), path + "-wal"));
    before = QFileInfo(path).lastModified();
    try {
        const std::size_t n = serato_db::load_sqlite(path).songs.size();
        EXPECT_GE(n, 2u);
        std::printf("wal without shm: read %zu songs\n", n);
    } catch (const sqlite::Error& e) {
        // Read-only, SQLite cannot rebuild the missing index: the combined load falls back.
        std::printf("wal without shm: %s\n", e.what());
    }
    EXPECT_EQ(QFileInfo(path).lastModified(), before);
}

}  // namespace
}  // namespace quarlo::test
