// The library picking up Rekordbox, Serato and VirtualDJ through their real readers, in the
// background reload job.
#include "library/collections_fixture.h"
#include "library/library.h"

#include "core/settings.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

using namespace library;
using namespace djfiles;

class OtherPrograms : public CollectionsTest {
protected:
    void SetUp() override {
        CollectionsTest::SetUp();
        lib = std::make_unique<Library>([this] { ++changes; });
        lib->db_path = in_tmp("index.db");
        settings = std::make_unique<Settings>(in_tmp("settings.json"));
        lib->settings = settings.get();
        lib->readers = collection_readers();
        for (const char* s : {"rb.mp3", "se1.mp3", "se2.mp3", "vd.mp3", "vd2.mp3"}) put_file(c + "Music/" + s);
    }
    void TearDown() override {
        lib.reset();
        CollectionsTest::TearDown();
    }
    void reload() {
        lib->reload_nml_if_changed();
        lib->wait_reloads();
    }
    // Writes `bytes` as a newer version of `file` and reloads: how often `failure` was told.
    int rewrite_and_reload(const QString& file, const QByteArray& bytes, const QString& failure = {}) {
        write_file(file, bytes);
        set_mtime(file, ++mtime);
        LogCapture log;
        reload();
        return failure.isEmpty() ? 0 : log.count(failure, "ERROR");
    }
    TrackPtr track(const QString& name) const {
        for (const TrackPtr& t : *lib->tracks())
            if (t->path == c + "Music/" + name) return t;
        return nullptr;
    }
    static QStringList tag_names(const TrackPtr& t) {
        QStringList out;
        for (const StyleTag& s : t->tags) out << s.name;
        return out;
    }
    SeratoFolder serato() const { return {home() + "/Music/_Serato_"}; }
    QString vdj() const { return home() + "/Documents/VirtualDJ"; }

    void install_all() {
        write_file(home() + "/Documents/rekordbox.xml",
                   rb_export({{.id = "1", .location = "file://localhost/C:/Music/rb.mp3", .name = "From Rekordbox"}},
                             rb_list("Peak Time", {"1"}) + rb_folder("HISTORY", rb_list("Set", {"1"}))));
        const SeratoFolder s = serato();
        s.database({{.path = "Music/se1.mp3", .title = "From Serato"}, {.path = "Music/se2.mp3", .title = "Second"}});
        s.crate("Afro%%Sunset.crate", {"Music/se1.mp3"});
        sessions = {{.path = "C:\\Music\\se1.mp3", .start = MAY17, .seconds = 90}};
        s.session("1.session", sessions);
        write_file(vdj() + "/database.xml", vdj_database({{.path = "C:\\Music\\vd.mp3", .title = "From VirtualDJ", .plays = "7"},
                                                          {.path = "C:\\Music\\vd2.mp3", .title = "Other"}}));
        write_file(vdj() + "/Playlists/Warmup.m3u", m3u({"C:\\Music\\vd.mp3"}));
        write_file(vdj() + "/History/2024-05-17.m3u", m3u({"C:\\Music\\vd.mp3"}));
    }

    std::unique_ptr<Library> lib;
    double mtime = 7000;  // the time of the next rewrite
    std::unique_ptr<Settings> settings;
    std::atomic<int> changes{0};
    std::vector<SessionEntry> sessions;
};

TEST_F(OtherPrograms, EachProgramJoinsTheLibrary) {
    install_all();
    reload();
    EXPECT_EQ(changes, 1);  // one rebuild for all three
    const TrackPtr rb = track("rb.mp3");
    ASSERT_TRUE(rb);
    EXPECT_TRUE(rb->in_rekordbox);
    EXPECT_EQ(rb->title, "From Rekordbox");
    EXPECT_TRUE(tag_names(rb).contains("Peak Time"));
    const TrackPtr se = track("se1.mp3");
    ASSERT_TRUE(se);
    EXPECT_TRUE(se->in_serato);
    EXPECT_EQ(se->playcount, 1);
    EXPECT_TRUE(tag_names(se).contains("Sunset"));
    const TrackPtr vd = track("vd.mp3");
    ASSERT_TRUE(vd);
    EXPECT_TRUE(vd->in_virtualdj);
    EXPECT_EQ(vd->playcount, 7);
    EXPECT_TRUE(tag_names(vd).contains("Warmup"));

    QStringList sets;
    for (const HistorySet& h : lib->other_history()) sets << h.name;
    EXPECT_EQ(sets, QStringList({"Set", "Serato 2024-05-17 #1", "VirtualDJ 2024-05-17"}));
    EXPECT_EQ(*lib->others[Dj::serato].location.get(), QStringList({serato().dir}));

    // Nothing changed: nothing is read and nothing rebuilt.
    reload();
    EXPECT_EQ(changes, 1);

    // The DJ switches Serato off: its songs go.
    settings->set("sources_off", std::vector<std::string>{"serato"});
    reload();
    EXPECT_EQ(changes, 2);
    EXPECT_FALSE(track("se1.mp3"));
    EXPECT_TRUE(lib->others[Dj::serato].location.get()->isEmpty());
}

TEST_F(OtherPrograms, ASetGrowingDuringTheGigRereadsOnlyItsHistory) {
    install_all();
    reload();
    const auto serato_songs = lib->others[Dj::serato].songs.get();
    const auto vdj_songs = lib->others[Dj::virtualdj].songs.get();

    // A song just loaded (not yet played): the history is read again, nothing else changes.
    sessions.push_back({.path = "C:\\Music\\se2.mp3", .start = MAY17 + 300, .seconds = 5});
    set_mtime(serato().session("1.session", sessions), 1000);
    reload();
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(lib->others[Dj::serato].songs.get(), serato_songs);

    // It played: its count grows, the other records stay the very same.
    sessions.back().seconds = 120;
    set_mtime(serato().session("1.session", sessions), 2000);
    reload();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(track("se2.mp3")->playcount, 1);
    const auto counted = lib->others[Dj::serato].songs.get();
    EXPECT_NE(counted, serato_songs);
    EXPECT_EQ(*counted->find(path_key(c + "Music/se1.mp3")), *serato_songs->find(path_key(c + "Music/se1.mp3")));
    EXPECT_EQ(lib->others[Dj::serato].history.get()->front().paths.size(), 2);

    // VirtualDJ's day list grows: its history only, no rebuild.
    write_file(vdj() + "/History/2024-05-17.m3u", m3u({"C:\\Music\\vd.mp3", "C:\\Music\\vd2.mp3"}));
    reload();
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(lib->others[Dj::virtualdj].songs.get(), vdj_songs);
    EXPECT_EQ(lib->others[Dj::virtualdj].history.get()->front().paths.size(), 2);

    // A new crate is more than history: Serato is read whole again.
    serato().crate("New.crate", {"Music/se2.mp3"});
    reload();
    EXPECT_EQ(changes, 3);
    EXPECT_TRUE(tag_names(track("se2.mp3")).contains("New"));
}

// A file damaged in a name or in its markup is not well-formed, and nothing of it is taken: the
// Rekordbox export and the VirtualDJ library read before stay whole.
TEST_F(OtherPrograms, ADamagedNameOrMarkupIsRefusedWhole) {
    install_all();
    reload();
    ASSERT_TRUE(track("rb.mp3"));
    ASSERT_TRUE(track("vd.mp3"));
    const auto from_virtualdj = [&](const char* song) {
        const TrackPtr t = track(song);
        return t && t->in_virtualdj;
    };
    struct Reader {
        QString file;
        QByteArray attr, element, root_end;
        QString failure;
    };
    const Reader readers[] = {
        {home() + "/Documents/rekordbox.xml", "Location", "TEMPO", "</DJ_PLAYLISTS>",
         "Failed reading Rekordbox XML " + home() + "/Documents/rekordbox.xml"},
        {vdj() + "/database.xml", "FilePath", "Tags", "</VirtualDJ_Database>", "virtualdj: reading " + vdj() + "/database.xml"},
    };
    for (const Reader& r : readers) {
        QFile f(r.file);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray good = f.readAll();
        f.close();
        for (const Damage& d : damaged_markup(good, r.attr, r.element, r.root_end)) {
            SCOPED_TRACE(QFileInfo(r.file).fileName().toStdString() + ": " + d.what);
            EXPECT_EQ(rewrite_and_reload(r.file, d.bytes, r.failure), 1);
            const TrackPtr rb = track("rb.mp3");
            ASSERT_TRUE(rb);
            EXPECT_EQ(rb->title, "From Rekordbox");
            EXPECT_TRUE(from_virtualdj("vd.mp3"));
            EXPECT_TRUE(from_virtualdj("vd2.mp3"));
        }
        rewrite_and_reload(r.file, good);
        EXPECT_TRUE(from_virtualdj("vd.mp3"));
    }
}

// What a crash or a failing disk leaves (a block of zeros or of one control byte over songs, a
// NUL byte, a run of control bytes too long for a tag) is refused as any other damage: the
// Rekordbox export and the VirtualDJ library read before stay whole, not the songs around the
// block, each failed read is told, and the repaired file is read again.
TEST_F(OtherPrograms, CrashDamageIsRefusedWhole) {
    std::vector<RbTrack> rb;
    std::vector<VdjSong> vd;
    for (int i = 1; i <= 20; ++i) {
        const QString title = QString("Title %1").arg(i, 2, 10, QChar('0'));
        put_file(c + QString("Music/rb%1.mp3").arg(i));
        put_file(c + QString("Music/vd%1.mp3").arg(i));
        rb.push_back({.id = QString::number(i), .location = QString("file://localhost/C:/Music/rb%1.mp3").arg(i), .name = title});
        vd.push_back({.path = QString("C:\\Music\\vd%1.mp3").arg(i), .title = title});
    }
    const auto songs_from = [&](bool Track::*dj) {
        const auto all = lib->tracks();
        return std::count_if(all->begin(), all->end(), [&](const TrackPtr& t) { return (*t).*dj; });
    };
    struct Reader {
        QString file;
        QByteArray good, root_end;
        QString failure;
    };
    const Reader readers[] = {
        {home() + "/Documents/rekordbox.xml", rb_export(rb, rb_list("Set", {"1"})), "</DJ_PLAYLISTS>",
         "Failed reading Rekordbox XML " + home() + "/Documents/rekordbox.xml"},
        {vdj() + "/database.xml", vdj_database(vd), "</VirtualDJ_Database>", "virtualdj: reading " + vdj() + "/database.xml"},
    };
    for (const Reader& r : readers) write_file(r.file, r.good);
    reload();
    ASSERT_EQ(songs_from(&Track::in_rekordbox), 20);
    ASSERT_EQ(songs_from(&Track::in_virtualdj), 20);
    for (const Reader& r : readers) {
        for (const ControlBytes& d : control_bytes(r.good, "Title 03", "Title 12", r.root_end)) {
            if (d.mended >= 0) continue;
            SCOPED_TRACE(QFileInfo(r.file).fileName().toStdString() + ": " + d.what);
            EXPECT_EQ(rewrite_and_reload(r.file, d.bytes, r.failure), 1);
            EXPECT_EQ(songs_from(&Track::in_rekordbox), 20);
            EXPECT_EQ(songs_from(&Track::in_virtualdj), 20);
        }
        // The file is repaired with one song fewer: it is read again.
        const QByteArray fewer = r.root_end == "</DJ_PLAYLISTS>"
                                     ? rb_export(std::vector<RbTrack>(rb.begin(), rb.end() - 1), rb_list("Set", {"1"}))
                                     : vdj_database(std::vector<VdjSong>(vd.begin(), vd.end() - 1));
        rewrite_and_reload(r.file, fewer);
        EXPECT_EQ(songs_from(r.root_end == "</DJ_PLAYLISTS>" ? &Track::in_rekordbox : &Track::in_virtualdj), 19);
        rewrite_and_reload(r.file, r.good);
        EXPECT_EQ(songs_from(&Track::in_rekordbox), 20);
        EXPECT_EQ(songs_from(&Track::in_virtualdj), 20);
    }
}

// At the first load of a session a damaged database adds nothing and the others still count:
// a drive's database cut off mid-write leaves the home folder's songs. That load is then the one
// later damage keeps, and the drive's songs come once its file is whole.
TEST_F(OtherPrograms, AtTheFirstLoadADamagedDriveDatabaseLeavesTheHomeSongs) {
    const QString d = fake_drives().add_drive("D:", DriveKind::Removable);
    put_file(d + "Gig/d.mp3");
    const auto virtualdj_songs = [&] {
        const auto all = lib->tracks();
        return std::count_if(all->begin(), all->end(), [](const TrackPtr& t) { return t->in_virtualdj; });
    };
    const QString home_db = vdj() + "/database.xml";
    const QString drive_db = d + "VirtualDJ/database.xml";
    const QByteArray home_songs = vdj_database({{.path = "C:\\Music\\vd.mp3"}, {.path = "C:\\Music\\vd2.mp3"}});
    const QByteArray drive_songs = vdj_database({{.path = "D:\\Gig\\d.mp3"}});
    write_file(home_db, home_songs);
    write_file(drive_db, drive_songs.left(drive_songs.size() / 2));
    {
        LogCapture log;
        reload();
        EXPECT_EQ(log.count("virtualdj: reading " + drive_db, "ERROR"), 1);
        EXPECT_EQ(virtualdj_songs(), 2);
        EXPECT_TRUE(track("vd.mp3") && track("vd2.mp3"));
    }
    // VirtualDJ is rewriting its home database when the next reload comes.
    write_file(home_db, home_songs.left(home_songs.size() / 2));
    set_mtime(home_db, 7000);
    {
        LogCapture log;
        reload();
        EXPECT_EQ(log.count("virtualdj: reading " + home_db, "ERROR"), 1);
        EXPECT_EQ(virtualdj_songs(), 2);
    }
    write_file(home_db, home_songs);
    set_mtime(home_db, 7001);
    write_file(drive_db, drive_songs);
    set_mtime(drive_db, 7001);
    reload();
    EXPECT_EQ(virtualdj_songs(), 3);
}

// A control byte the program wrote into a value or a text (VirtualDJ leaves a backspace in a
// comment now and then) costs nothing at the first start: every song comes in, the byte a space,
// and each file is told of once.
TEST_F(OtherPrograms, AControlByteInAValueOrTextKeepsEverySong) {
    const QString xml = home() + "/Documents/rekordbox.xml";
    write_file(xml, rb_export({{.id = "1", .location = "file://localhost/C:/Music/rb.mp3", .name = "From\x08Rekordbox"}},
                              rb_list("Peak\x01Time", {"1"}))
                        .replace("<TEMPO ", "<POSITION_MARK Name=\"\x1F\"/>note\x08<TEMPO "));
    write_file(vdj() + "/database.xml", vdj_database({{.path = "C:\\Music\\vd.mp3", .title = "From\x1BVirtualDJ"},
                                                      {.path = "C:\\Music\\vd2.mp3", .title = "Other"}})
                                            .replace("<Poi ", "<Comment>cue at 1:20\x08</Comment><Poi "));
    LogCapture log;
    reload();
    const TrackPtr rb = track("rb.mp3");
    ASSERT_TRUE(rb);
    EXPECT_EQ(rb->title, "From Rekordbox");
    EXPECT_TRUE(tag_names(rb).contains("Peak Time"));
    const TrackPtr vd = track("vd.mp3");
    ASSERT_TRUE(vd && vd->in_virtualdj);
    EXPECT_EQ(vd->title, "From VirtualDJ");
    ASSERT_TRUE(track("vd2.mp3"));
    EXPECT_TRUE(track("vd2.mp3")->in_virtualdj);
    EXPECT_EQ(log.count("Rekordbox XML: " + xml + " holds 4 control characters in its values, read as spaces", "WARNING"), 1);
    EXPECT_EQ(log.count("virtualdj: " + vdj() + "/database.xml holds 3 control characters in its values, read as spaces",
                        "WARNING"),
              1);
    EXPECT_EQ(log.count("Failed reading", "ERROR") + log.count("virtualdj: reading", "ERROR"), 0);
}

TEST_F(OtherPrograms, OnlyTheChosenExportMayNameNetworkSongs) {
    const QString xml = home() + "/Documents/rekordbox.xml";
    write_file(xml, rb_export({{.id = "1", .location = "file://localhost///nas/share/n.mp3"}},
                              rb_list("Net", {"1"})));
    reload();
    EXPECT_TRUE(lib->others[Dj::rekordbox].playlists.get()->empty());
    settings->set("rb_xml", xml.toStdString());
    set_mtime(xml, 5000);
    reload();
    EXPECT_EQ(lib->others[Dj::rekordbox].playlists.get()->size(), 1u);
}

}  // namespace
}  // namespace quarlo::test
