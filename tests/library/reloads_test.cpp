/*
 * Checks when the library reads the DJ programs' collections again and what it keeps if that goes
 * wrong. Traktor is read from real fixture files, while scripted readers stand in for Rekordbox,
 * Serato and VirtualDJ, so a test can change what they find and count the loads. A reload compares
 * a time or stamp with the one stored at the last good load; failures leave both songs and stamp
 * alone, whereas a program that is no longer found loses its songs. Traktor's reload runs in the
 * call itself and the others in a background job, so tests call wait_reloads before they look at
 * results or change a script.
 */
#include "library/library_fixture.h"

#include "core/settings.h"
#include "core/folders.h"
#include "support/temp_env.h"

#include <QFile>
#include <gtest/gtest.h>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quarlo::test {
namespace {

using namespace library;

class ReloadsTest : public LibraryFixture {
protected:
    void SetUp() override {
        LibraryFixture::SetUp();
        QFile::remove(folders::data_dir() + "/traktor_collection.txt");
        fake_drives().add_drive("E:", DriveKind::Removable, "DJ USB");
        fake_drives().set_documents(in_tmp("Documents"));
        // Only the path is set here. The file does not exist until a test calls
        // install_collection, so by default Traktor is not found.
        nml_file = in_tmp("Documents/Native Instruments/Traktor 4.4.2/collection.nml");
        settings = std::make_unique<Settings>(in_tmp("settings.json"));
        // The library only borrows the settings; the fixture owns them.
        lib->settings = settings.get();
    }
    void install_collection(const QString& fixture_name = "collection.nml", double mtime = 1000) {
        QDir().mkpath(QFileInfo(nml_file).path());
        // QFile::copy does not overwrite, so an earlier collection has to go first. The time is
        // then set by hand, because a reload is decided by it and two quick copies could otherwise
        // look alike.
        QFile::remove(nml_file);
        ASSERT_TRUE(QFile::copy(fixture(fixture_name), nml_file));
        set_mtime(nml_file, mtime);
    }
    void switch_off(const std::vector<std::string>& keys) { settings->set("sources_off", keys); }

    // Readers of the other programs that a test scripts.
    struct Script {
        // Empty means that the program is not found, which is an ordinary answer and not a failed
        // lookup.
        std::optional<QString> found;
        bool lookup_fails = false;
        bool load_fails = false;
        // Used for Serato and VirtualDJ. Rekordbox has no scripted stamp, so its tests change the
        // time of the real file instead.
        Stamp stamp;
        int loads = 0;
        CollectionData data;
    };
    // The lambdas look at the scripts on each call, so a test can change a script between two
    // reloads without setting the readers again.
    void script_readers() {
        auto& r = lib->readers;
        r.rekordbox_find_xml = [this](const Settings*) -> std::optional<QString> {
            if (rb.lookup_fails) throw std::runtime_error("shell folder query failed");
            return rb.found;
        };
        r.rekordbox_load = [this](const QString&, const Settings*) {
            // Throws before the count goes up, so loads counts only the reads that succeeded.
            if (rb.load_fails) throw std::runtime_error("not XML");
            ++rb.loads;
            return rb.data;
        };
        r.serato_find_dirs = [this](const Settings*) {
            if (se.lookup_fails) throw std::runtime_error("drive enumeration failed");
            return se.found ? QStringList({*se.found}) : QStringList();
        };
        r.serato_find_sqlite = [this]() { return sqlite; };
        // Without folders there is no folder stamp, which leaves the database's stamp as the only
        // part when master.sqlite stands alone.
        r.serato_stamp = [this](const QStringList& dirs) { return dirs.isEmpty() ? Stamp{} : se.stamp; };
        r.serato_sqlite_stamp = [](const QString& path) { return Stamp{{path, 5.0, 100}}; };
        r.serato_load = [this](const QStringList&, const std::optional<QString>&) {
            ++se.loads;
            return se.data;
        };
        r.virtualdj_find_home = [this](const Settings*) { return vd.found; };
        r.virtualdj_stamp = [this](const QString&) { return vd.stamp; };
        r.virtualdj_load = [this](const QString&) {
            ++vd.loads;
            return vd.data;
        };
    }
    // The flag is a pointer to the member that marks the program, for example &Track::in_serato.
    // The result has one song and one history set but no playlists.
    static CollectionData one_song(const QString& path, bool Track::*flag) {
        Track t{.path = path, .title = "Other program"};
        t.*flag = true;
        CollectionData d;
        d.songs.insert_or_assign(path_key(path), test::record_of(t));
        d.history.push_back({"Set 2024-01-01", {path}});
        return d;
    }

    QString nml_file;
    std::unique_ptr<Settings> settings;
    Script rb, se, vd;
    std::optional<QString> sqlite;
};

TEST_F(ReloadsTest, UseFollowsTheSwitchedOffList) {
    // With no settings at all, every source asked about counts as on.
    lib->settings = nullptr;
    EXPECT_TRUE(lib->use("traktor"));
    lib->settings = settings.get();
    EXPECT_TRUE(lib->use("serato"));
    switch_off({"serato"});
    EXPECT_FALSE(lib->use("serato"));
    EXPECT_TRUE(lib->use("traktor"));
    EXPECT_TRUE(lib->use("rekordbox"));
    settings->set("sources_off", "serato");  // not a list: everything counts as on
    EXPECT_TRUE(lib->use("serato"));
}

TEST_F(ReloadsTest, TraktorIsReadOnlyWhenItsFileChanged) {
    install_collection();
    LogCapture log;
    EXPECT_TRUE(lib->reload_nml());
    EXPECT_EQ(lib->nml.get()->size(), 8u);
    EXPECT_EQ(lib->nml_path, nml_file);
    EXPECT_EQ(log.count("Loaded 8 Traktor entries from " + nml_file, "INFO"), 1);

    // The file still has the time stored by the first load, so it is not read again.
    EXPECT_FALSE(lib->reload_nml());
    set_mtime(nml_file, 2000);
    EXPECT_TRUE(lib->reload_nml());
    EXPECT_EQ(lib->nml_mtime, 2000.0);

    // A damaged file keeps what was read before, and is tried again next time.
    install_collection("truncated.nml", 3000);
    EXPECT_FALSE(lib->reload_nml());
    EXPECT_EQ(log.count("Failed reading " + nml_file, "ERROR"), 1);
    EXPECT_EQ(lib->nml.get()->size(), 8u);
    EXPECT_EQ(lib->nml_mtime, 2000.0);
    EXPECT_FALSE(lib->reload_nml());
    EXPECT_EQ(log.count("Failed reading " + nml_file, "ERROR"), 2);

    // The file gone while Traktor is on: a warning, and the songs stay.
    QFile::remove(nml_file);
    EXPECT_FALSE(lib->reload_nml());
    EXPECT_EQ(log.count("Traktor collection.nml not found", "WARNING"), 1);
    EXPECT_EQ(lib->nml.get()->size(), 8u);
}

TEST_F(ReloadsTest, DamageKeepsTheTraktorSongsReadBefore) {
    install_collection();
    ASSERT_TRUE(lib->reload_nml());
    ASSERT_EQ(lib->nml.get()->size(), 8u);
    QFile f(fixture("collection.nml"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray good = f.readAll();
    double mtime = 2000;
    std::vector<Damage> damages = damaged_markup(good, "FILE", "LOCATION", "</NML>");
    // And what a crash leaves: a block of zeros or of control bytes over entries, a NUL byte.
    for (const ControlBytes& d : control_bytes(good, "Lower letter", "Root of the volume", "</NML>"))
        if (d.mended < 0) damages.push_back({d.what, d.bytes});
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        put_file(nml_file, d.bytes);
        // Each variant gets a time of its own, so the reload really opens the file. The stored
        // time stays at 1000, that of the good copy.
        set_mtime(nml_file, ++mtime);
        LogCapture log;
        EXPECT_FALSE(lib->reload_nml());
        EXPECT_EQ(log.count("Failed reading " + nml_file, "ERROR"), 1);
        EXPECT_EQ(lib->nml.get()->size(), 8u);
        EXPECT_EQ(lib->nml_mtime, 1000.0);
    }
    // A control byte in a value is no damage: the collection is taken, the byte a space.
    put_file(nml_file, QByteArray(good).replace("Spaced Title", "Spaced\x08Title"));
    set_mtime(nml_file, ++mtime);
    LogCapture log;
    EXPECT_TRUE(lib->reload_nml());
    EXPECT_EQ(log.count("Traktor collection: " + nml_file + " holds 1 control character in its values", "WARNING"), 1);
    ASSERT_EQ(lib->nml.get()->size(), 8u);
    // Only the control byte is changed; the blanks around the title stay as they are.
    EXPECT_EQ(lib->nml.get()->value_at(0)->title, " Spaced Title ");
}

TEST_F(ReloadsTest, SwitchingTraktorOffDropsItsSongsWithOneRebuild) {
    switch_off({"traktor"});
    // Nothing was loaded yet, so switching off has nothing to drop and is no change.
    EXPECT_FALSE(lib->reload_nml());
    switch_off({});
    install_collection();
    lib->reload_nml_if_changed();
    EXPECT_EQ(changes, 1);
    switch_off({"traktor"});
    lib->reload_nml_if_changed();
    // Songs, playlists, path and time all go in one step, so there is one rebuild and not one for
    // each.
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(lib->nml.get()->empty());
    EXPECT_TRUE(lib->playlists.get()->empty());
    EXPECT_FALSE(lib->nml_path.has_value());
    // A time of 0 differs from that of the file, so switching Traktor on again reads it even if it
    // has not changed.
    EXPECT_EQ(lib->nml_mtime, 0.0);
    lib->reload_nml_if_changed();
    EXPECT_EQ(changes, 2);
}

TEST_F(ReloadsTest, AFailedTraktorLookupCountsAsNoChangeAndTheRestRuns) {
    install_collection();
    script_readers();
    rb.found = in_tmp("rekordbox.xml");
    put_file(*rb.found);
    // The collection exists, but asking for its state fails, which must not be taken for a file
    // that is gone.
    fake_drives().fail_status(nml_file);
    LogCapture log;
    lib->reload_nml_if_changed();
    lib->wait_reloads();
    EXPECT_EQ(log.count("traktor collection lookup", "ERROR"), 1);
    EXPECT_EQ(rb.loads, 1);
    // The one rebuild comes from the background job, which loaded Rekordbox; the failed Traktor
    // lookup adds none.
    EXPECT_EQ(changes, 1);
}

TEST_F(ReloadsTest, RekordboxLoadsDropsAndKeepsItsExport) {
    script_readers();
    const QString song = c + "rb.mp3";
    put_file(song);
    rb.found = in_tmp("rekordbox.xml");
    put_file(*rb.found);
    rb.data = one_song(song, &Track::in_rekordbox);
    EXPECT_TRUE(lib->reload_rb());
    EXPECT_EQ(lib->others[Dj::rekordbox].songs.get()->size(), 1u);
    EXPECT_EQ(lib->others[Dj::rekordbox].history.get()->size(), 1u);
    // The export has not changed since the load, so its reader is not called.
    EXPECT_FALSE(lib->reload_rb());
    EXPECT_EQ(rb.loads, 1);

    // A failed search keeps the export loaded before.
    LogCapture log;
    rb.lookup_fails = true;
    EXPECT_FALSE(lib->reload_rb());
    EXPECT_EQ(log.count("rekordbox xml lookup", "ERROR"), 1);
    EXPECT_EQ(lib->others[Dj::rekordbox].songs.get()->size(), 1u);

    // A changed export that cannot be read keeps the old one too.
    rb.lookup_fails = false;
    // The new time makes the export count as changed; without it the failing load would never be
    // tried.
    set_mtime(*rb.found, 5000);
    rb.load_fails = true;
    EXPECT_FALSE(lib->reload_rb());
    EXPECT_EQ(log.count("Failed reading Rekordbox XML " + *rb.found, "ERROR"), 1);
    EXPECT_EQ(lib->others[Dj::rekordbox].songs.get()->size(), 1u);

    // Now the search works and finds nothing, unlike the failed search above, so the songs,
    // history, location and stamp are all dropped.
    rb.found.reset();
    EXPECT_TRUE(lib->reload_rb());
    EXPECT_TRUE(lib->others[Dj::rekordbox].songs.get()->empty());
    EXPECT_TRUE(lib->others[Dj::rekordbox].history.get()->empty());
    EXPECT_TRUE(lib->others[Dj::rekordbox].location.get()->isEmpty());
    EXPECT_FALSE(lib->others[Dj::rekordbox].stamp.has_value());
    // Everything is gone already, so a second reload reports no change.
    EXPECT_FALSE(lib->reload_rb());
}

TEST_F(ReloadsTest, SeratoWithMasterSqliteAloneAndItsStamps) {
    script_readers();
    const QString song = c + "se.mp3";
    put_file(song);
    se.data = one_song(song, &Track::in_serato);
    sqlite = in_tmp("master.sqlite");
    EXPECT_TRUE(lib->reload_serato());
    // The location lists Serato's folders, so it stays empty when only the database is there; the
    // stamp alone shows that something was loaded.
    EXPECT_TRUE(lib->others[Dj::serato].location.get()->isEmpty());
    ASSERT_TRUE(lib->others[Dj::serato].stamp.has_value());
    EXPECT_EQ(*lib->others[Dj::serato].stamp, (Stamp{{*sqlite, 5.0, 100}}));
    EXPECT_FALSE(lib->reload_serato());

    se.found = in_tmp("Music/_Serato_");
    se.stamp = {{*se.found + "/History/Sessions/1.session", 1.0, 10}};
    EXPECT_TRUE(lib->reload_serato());
    // Only the size differs, while the time stays at 1.0, so the stamps have to be compared in
    // full.
    se.stamp[0].size = 20;  // the session file grew during the gig
    EXPECT_TRUE(lib->reload_serato());
    // One load each for the database alone, the folder that appeared and the session that grew;
    // the unchanged reload in between made none.
    EXPECT_EQ(se.loads, 3);

    LogCapture log;
    se.lookup_fails = true;
    EXPECT_FALSE(lib->reload_serato());
    EXPECT_EQ(log.count("serato lookup", "ERROR"), 1);
    EXPECT_EQ(lib->others[Dj::serato].songs.get()->size(), 1u);
}

TEST_F(ReloadsTest, VirtualDjLoadsAndGoesInTheBackgroundJob) {
    script_readers();
    const QString song = c + "vd.mp3";
    put_file(song);
    vd.found = in_tmp("VirtualDJ");
    vd.data = one_song(song, &Track::in_virtualdj);
    install_collection();
    lib->reload_nml_if_changed();
    lib->wait_reloads();
    EXPECT_EQ(changes, 2);  // Traktor's rebuild, then the reload job's
    EXPECT_EQ(vd.loads, 1);
    EXPECT_TRUE(track(song)->in_virtualdj);

    // Neither Traktor's file nor VirtualDJ's stamp has changed, so the job ends without a rebuild.
    lib->reload_nml_if_changed();
    lib->wait_reloads();
    EXPECT_EQ(changes, 2);

    vd.found.reset();
    set_mtime(nml_file, 7000);
    lib->reload_nml_if_changed();
    lib->wait_reloads();
    // Two more on top of the 2 before: one for Traktor's newer file and one from the job, which
    // drops VirtualDJ.
    EXPECT_EQ(changes, 4);
    EXPECT_TRUE(lib->others[Dj::virtualdj].songs.get()->empty());
    EXPECT_TRUE(lib->others[Dj::virtualdj].location.get()->isEmpty());
    EXPECT_FALSE(lib->others[Dj::virtualdj].stamp.has_value());
    // The file is still on disk, but only VirtualDJ knew the song, so it leaves the library.
    EXPECT_FALSE(track(song));
}

// A load that could not read one of VirtualDJ's databases keeps the load before from that home
// folder, and its stamp, so that each reload tries again; from a home folder not loaded yet,
// what could be read counts.
TEST_F(ReloadsTest, AVirtualDjDatabaseThatFailsKeepsTheLoadBeforeFromItsHome) {
    script_readers();
    const QString a = c + "a.mp3", b = c + "b.mp3";
    put_file(a);
    put_file(b);
    vd.found = in_tmp("VirtualDJ");
    vd.stamp = {{*vd.found + "/database.xml", 1.0, 10}};
    vd.data = one_song(a, &Track::in_virtualdj);
    EXPECT_TRUE(lib->reload_vdj());
    const Stamp good = vd.stamp;

    vd.stamp[0].mtime = 2.0;
    vd.data = one_song(b, &Track::in_virtualdj);
    // The load returns song b but reports a database it could not read, so b must not replace a.
    vd.data.unread = {*vd.found + "/database.xml"};
    for (int tries = 2; tries <= 3; ++tries) {
        EXPECT_FALSE(lib->reload_vdj());
        // The kept stamp says 1.0 and the script's 2.0, so the two go on differing and each reload
        // loads again: the count is 2, then 3.
        EXPECT_EQ(vd.loads, tries);
        EXPECT_EQ(lib->others[Dj::virtualdj].stamp, good);
        EXPECT_TRUE(lib->others[Dj::virtualdj].songs.get()->find(path_key(a)));
        EXPECT_FALSE(lib->others[Dj::virtualdj].songs.get()->find(path_key(b)));
    }

    vd.found = in_tmp("Elsewhere/VirtualDJ");
    // The same incomplete data is taken this time, because nothing was loaded from this folder
    // before that could be kept.
    EXPECT_TRUE(lib->reload_vdj());
    EXPECT_EQ(*lib->others[Dj::virtualdj].location.get(), QStringList({*vd.found}));
    EXPECT_EQ(lib->others[Dj::virtualdj].stamp, vd.stamp);
    EXPECT_TRUE(lib->others[Dj::virtualdj].songs.get()->find(path_key(b)));
}

TEST_F(ReloadsTest, CallsWhileTheJobRunsMakeOneMoreRun) {
    script_readers();
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> finds{0};
    // Holds the job inside its first lookup until the test lets go, and counts the runs. It refers
    // to locals of the test, so the job must be over before the test returns.
    lib->readers.rekordbox_find_xml = [&](const Settings*) -> std::optional<QString> {
        ++finds;
        std::unique_lock hold(m);
        cv.wait(hold, [&] { return release; });
        return std::nullopt;
    };
    lib->reload_others_later();
    // Gives the job up to about two seconds to reach the lookup. Calls made before that would not
    // meet a running job.
    for (int i = 0; i < 2000 && finds == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(finds, 1);
    for (int i = 0; i < 3; ++i) lib->reload_nml_if_changed();  // the window opened three times meanwhile
    {
        // The flag is set under the lock so that the waiting thread cannot check it, miss the
        // change and then sleep through the notification.
        std::lock_guard hold(m);
        release = true;
    }
    cv.notify_all();
    lib->wait_reloads();
    // The three calls share one further run, which makes 2 and not 4. That run does not block,
    // because release stays true.
    EXPECT_EQ(finds, 2);
}

TEST_F(ReloadsTest, StartWithNothingInstalledStillRebuildsAndScans) {
    put_file(c + "Music/a.mp3");
    LogCapture log;
    lib->start();
    EXPECT_EQ(log.count("Traktor collection.nml not found", "WARNING"), 1);
    // Waits up to about five seconds for the third change and the end of the scan, both of which
    // come from another thread.
    for (int i = 0; i < 500 && (changes < 3 || lib->scanning); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the scan thread's last steps
    EXPECT_EQ(changes, 3);  // the first rebuild, the scan's start, its final rebuild
    EXPECT_EQ(log.count("Scan done: 1 audio files, 0 removed"), 1);
}

}  // namespace
}  // namespace quarlo::test
