// Whole-library runs: the check's progress and stop, the change with its backup, registry and
// queue, the exact undo, the newest backup, and damaged or missing backups.
#include "hebrew/errors.h"
#include "hebrew/fingerprint.h"
#include "hebrew/guarded_write.h"
#include "hebrew/library_run.h"
#include "hebrew/names.h"
#include "hebrew/nml_patch.h"
#include "hebrew/phase.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "hebrew_fixture.h"
#include "nml_fixture.h"
#include "support/printers.h"
#include "support/temp_env.h"
#include "util/worker.h"

#include <QDateTime>
#include <QThread>
#include <thread>

namespace quarlo::hebtag {
namespace {

using namespace test::audio;
using Calls = std::vector<std::pair<int, int>>;

class Run : public test::HebrewTest {
protected:
    void TearDown() override {
        _set_phase_hook(nullptr);
        HebrewTest::TearDown();
    }
    QString mp3(const QString& name, const QString& title, const QString& artist = {}, const QString& album = {}) {
        const QString p = song(name);
        write_mp3(p);
        std::vector<std::pair<QString, QStringList>> f;
        if (!title.isEmpty()) f.push_back({QStringLiteral("TIT2"), {title}});
        if (!artist.isEmpty()) f.push_back({QStringLiteral("TPE1"), {artist}});
        if (!album.isEmpty()) f.push_back({QStringLiteral("TALB"), {album}});
        if (!f.empty()) tag_id3(p, f, 3);
        return p;
    }
    static void touch(const QString& path, const QString& text, qint64 secs_ago) {
        test::write_bytes_at(path, text.toUtf8());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(-secs_ago), QFileDevice::FileModificationTime));
    }
};

TEST_F(Run, CheckReportsEvery200SongsAndStops) {
    Calls calls;
    const Progress record = [&](int d, int t) { calls.emplace_back(d, t); };
    EXPECT_TRUE(plan_library({}, QStringLiteral("traktor"), record).empty());
    EXPECT_TRUE(calls.empty());

    QStringList paths;
    for (int i = 0; i < 450; ++i) paths << song(QStringLiteral("missing %1.mp3").arg(i));
    plan_library(paths, QStringLiteral("normal"), record);
    EXPECT_EQ(calls, (Calls{{0, 450}, {200, 450}, {400, 450}}));

    const QString heb = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום עולם"));
    int asked = 0;
    EXPECT_TRUE(plan_library({heb}, QStringLiteral("traktor"), {}, [&] { return ++asked > 0; }).empty());
    // Stopped after the first song: the rows found so far.
    asked = 0;
    const Plan part = plan_library({heb, heb, heb}, QStringLiteral("traktor"), {}, [&] { return ++asked > 1; });
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(part[0].old.title, QStringLiteral("שלום עולם"));
    EXPECT_EQ(part[0].next.title, QStringLiteral("םלוע םולש"));
}

TEST_F(Run, TraktorChangeThenExactUndo) {
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום עולם"), QStringLiteral("זמרים"), QStringLiteral("אלבום"));
    const QString b = mp3(QStringLiteral("b.mp3"), QStringLiteral("בוקר"), QStringLiteral("Band"));
    // No title: the change fills it from the file name; the undo must take it out again.
    const QString c = mp3(QStringLiteral("זמר - שיר.mp3"), {});
    // A type no tag writer knows: its write fails.
    const QString bad = song(QStringLiteral("שבור.xyz"));
    write_file(bad, QByteArray(3000, 'x'));
    queue_for_traktor(a, {QStringLiteral("earlier"), {}, {}});
    const TagMap before_a = _read(a), before_b = _read(b), before_c = _read(c);
    const auto sig_a = _audio_sig(a, QStringLiteral(".mp3"));

    const Plan plan = plan_library({a, b, c, bad}, QStringLiteral("traktor"));
    ASSERT_EQ(plan.size(), 4u);
    Calls calls;
    test::LogCapture log;
    const auto [done, backup] = apply_library(plan, QStringLiteral("traktor"), [&](int d, int t) { calls.emplace_back(d, t); });
    EXPECT_EQ(done, (QStringList{a, b, c}));
    EXPECT_EQ(calls, (Calls{{0, 4}}));
    EXPECT_EQ(log.count(QStringLiteral("hebrew library traktor ") + bad, QStringLiteral("ERROR")), 1);
    EXPECT_EQ(log.count(QStringLiteral("hebrew library traktor: 3 of 4 files, backup ")), 1);
    EXPECT_TRUE(QFileInfo(backup).fileName().startsWith(QStringLiteral("traktor ")));

    EXPECT_EQ(_read(a), (TagMap{QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"), QStringLiteral("םובלא")}));
    EXPECT_EQ(_read(c).title, QStringLiteral("ריש"));
    EXPECT_EQ(_audio_sig(a, QStringLiteral(".mp3")), sig_a);
    const auto reg = _registry();
    EXPECT_EQ(reg->size(), 3u);
    EXPECT_EQ(*reg->find(_key(a)), (QStringList{QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"), QStringLiteral("םובלא")}));
    EXPECT_FALSE(reg->contains(_key(bad)));
    const QueueMap q = _load_queue();
    EXPECT_EQ(q.size(), 3u);
    EXPECT_EQ(*q.find(_key(a)), (QueueEntry{a, QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"), QStringLiteral("םובלא")}));
    EXPECT_FALSE(q.contains(_key(bad)));
    // The backup lists every planned song, the failed one too.
    const Json data = _load_json(backup, Json());
    EXPECT_EQ(data["direction"], "traktor");
    ASSERT_EQ(data["files"].size(), 4u);
    EXPECT_EQ(data["files"][3][0], bad.toStdString());
    EXPECT_EQ(data["files"][0][1], (Json{{"title", "שלום עולם"}, {"artist", "זמרים"}, {"album", "אלבום"}}));

    ASSERT_EQ(last_backup(), (std::pair{backup, QStringLiteral("traktor")}));
    QFile::remove(b);  // gone since: skipped without a word
    const QStringList undone = undo_library(backup);
    EXPECT_EQ(undone, (QStringList{a, c}));
    EXPECT_EQ(_read(a), before_a);
    EXPECT_EQ(_read(c), before_c);
    EXPECT_TRUE(_read(c).title.isEmpty());
    EXPECT_EQ(_audio_sig(a, QStringLiteral(".mp3")), sig_a);
    EXPECT_EQ(_registry()->size(), 1u);  // b's entry: b was not written back
    // Undoing a Traktor run queues the normal names again.
    EXPECT_EQ(*_load_queue().find(_key(a)), (QueueEntry{a, QStringLiteral("שלום עולם"), QStringLiteral("זמרים"), QStringLiteral("אלבום")}));
    EXPECT_EQ(*_load_queue().find(_key(c)), (QueueEntry{c, {}, {}, {}}));
    EXPECT_FALSE(QFile::exists(backup));
    EXPECT_TRUE(QFile::exists(backup.chopped(5) + QStringLiteral(" (undone).done")));
    EXPECT_FALSE(last_backup().has_value());
    (void)before_b;
}

TEST_F(Run, NormalChangeLeavesTheQueueAndItsUndoQueuesNothing) {
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"));
    _set_registry(a, TagMap{QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"), {}});
    queue_for_traktor(song(QStringLiteral("other.mp3")), {QStringLiteral("waiting"), {}, {}});
    const QByteArray queue_before = bytes(_pending_path());

    const Plan plan = plan_library({a}, QStringLiteral("normal"));
    ASSERT_EQ(plan.size(), 1u);
    const auto [done, backup] = apply_library(plan, QStringLiteral("normal"));
    EXPECT_EQ(done, QStringList{a});
    EXPECT_EQ(_read(a).title, QStringLiteral("שלום עולם"));
    EXPECT_FALSE(_registry()->contains(_key(a)));
    EXPECT_EQ(bytes(_pending_path()), queue_before);

    EXPECT_EQ(undo_library(backup), QStringList{a});
    EXPECT_EQ(_read(a).title, QStringLiteral("םלוע םולש"));
    EXPECT_FALSE(_registry()->contains(_key(a)));  // kept as the run leaves it: no entry after the undo
    EXPECT_EQ(_load_queue().size(), 1u);
}

TEST_F(Run, NewestBackupByTime) {
    EXPECT_FALSE(last_backup().has_value());
    ASSERT_TRUE(QDir().mkpath(_backup_dir()));
    const QDir d(_backup_dir());
    touch(d.filePath(QStringLiteral("normal 2025-03-07 10-00-00.json")), QStringLiteral("{\"direction\": \"normal\"}"), 10);
    touch(d.filePath(QStringLiteral("traktor 2025-03-08 10-00-00.json")), QStringLiteral("{\"direction\": \"traktor\"}"), 20);
    touch(d.filePath(QStringLiteral("traktor 2025-03-09 10-00-00 (undone).done")), QStringLiteral("{}"), 0);
    touch(d.filePath(QStringLiteral("traktor 2025-03-09 10-00-01.JSON")), QStringLiteral("{}"), 0);
    EXPECT_EQ(last_backup(), (std::pair{d.filePath(QStringLiteral("normal 2025-03-07 10-00-00.json")), QStringLiteral("normal")}));
    touch(d.filePath(QStringLiteral("traktor 2025-03-08 10-00-00.json")), QStringLiteral("not json"), 0);
    EXPECT_EQ(last_backup(), (std::pair{d.filePath(QStringLiteral("traktor 2025-03-08 10-00-00.json")), QStringLiteral("normal")}));
}

TEST_F(Run, DamagedMissingAndUnwritableBackups) {
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום"));
    const QByteArray song_before = bytes(a);
    ASSERT_TRUE(QDir().mkpath(_backup_dir()));
    const QDir d(_backup_dir());
    // Not an object: an empty "normal" backup. Elements that are not [path, map] are skipped.
    const QString array = d.filePath(QStringLiteral("normal 2025-01-01 00-00-00.json"));
    touch(array, QStringLiteral("[1, 2]"), 5);
    EXPECT_TRUE(undo_library(array).isEmpty());
    EXPECT_TRUE(QFile::exists(array.chopped(5) + QStringLiteral(" (undone).done")));
    const QString odd = d.filePath(QStringLiteral("traktor 2025-01-02 00-00-00.json"));
    touch(odd, QStringLiteral("{\"direction\": \"traktor\", \"files\": [\"%1\", [\"%1\"], [\"%1\", \"t\"], [1, {}]]}").arg(a), 5);
    EXPECT_TRUE(undo_library(odd).isEmpty());
    EXPECT_EQ(bytes(a), song_before);
    EXPECT_THROW(undo_library(d.filePath(QStringLiteral("none.json"))), FileError);

    // The backup cannot be written: an error before any song is touched.
    QDir(_backup_dir()).removeRecursively();
    test::write_bytes_at(_backup_dir(), "a file where the folder should be");
    const Plan plan = plan_library({a}, QStringLiteral("traktor"));
    ASSERT_EQ(plan.size(), 1u);
    EXPECT_THROW(apply_library(plan, QStringLiteral("traktor")), FileError);
    EXPECT_EQ(bytes(a), song_before);
    EXPECT_EQ(_registry()->size(), 0u);
}

TEST_F(Run, ARunKeepsOtherChangesAndPutsThePatchOff) {
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום"));
    const QString b = mp3(QStringLiteral("b.mp3"), QStringLiteral("בוקר"));
    static QString other, nml;
    other = song(QStringLiteral("other.mp3"));
    nml = dir.path() + QStringLiteral("/collection.nml");
    test::write_bytes_at(nml, "<NML></NML>");
    static Patched patched;
    patched = {-1, false};
    // While the run writes its first song, a single song is registered and queued elsewhere, and
    // the collection patch is asked for: the run must not wait for, nor undo, either.
    _set_phase_hook([](const char* phase, const QString& path) {
        if (QByteArray(phase) != "tags written" || !path.endsWith(QStringLiteral("a.mp3"))) return;
        _set_registry(other, TagMap{QStringLiteral("x"), {}, {}});
        queue_for_traktor(other, {QStringLiteral("x"), {}, {}});
        patched = patch_traktor(nml);
    });
    const auto [done, backup] = apply_library(plan_library({a, b}, QStringLiteral("traktor")), QStringLiteral("traktor"));
    EXPECT_EQ(done.size(), 2);
    EXPECT_EQ(patched.updated, 0);
    EXPECT_TRUE(patched.put_off);  // told apart from a patch that found nothing to update
    EXPECT_EQ(_registry()->size(), 3u);
    EXPECT_EQ(_load_queue().size(), 3u);
    EXPECT_TRUE(QFileInfo(_reg_path()).exists());
    // And the fresh read of the files agrees with the published registry.
    _reset_registry_cache();
    EXPECT_EQ(_registry()->size(), 3u);
    // With the run over, the patch runs: found nothing of the queue in this collection, it is not put off.
    const Patched after = patch_traktor(nml);
    EXPECT_FALSE(after.put_off);
    EXPECT_EQ(after.updated, 0);
}

TEST_F(Run, ListsThatCannotBeSavedDoNotTurnWrittenSongsIntoAFailure) {
    test::LogCapture log;
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום"));
    const QString b = mp3(QStringLiteral("b.mp3"), QStringLiteral("בוקר"));
    ASSERT_TRUE(QDir().mkpath(_pending_path()));  // the queue cannot be saved
    const auto [done, backup] = apply_library(plan_library({a, b}, QStringLiteral("traktor")), QStringLiteral("traktor"));
    EXPECT_EQ(done, (QStringList{a, b}));
    EXPECT_EQ(log.count(QStringLiteral("hebrew library traktor: lists set right at the next start"), QStringLiteral("ERROR")), 1);
    // The next start queues the songs from the journal the run left.
    ASSERT_TRUE(QDir(_pending_path()).removeRecursively());
    recover();
    EXPECT_EQ(_load_queue().size(), 2u);
    EXPECT_EQ(undo_library(backup), (QStringList{a, b}));
}

TEST_F(Run, QuitStopsAfterTheSongBeingWritten) {
    const QString a = mp3(QStringLiteral("a.mp3"), QStringLiteral("שלום"));
    const QString b = mp3(QStringLiteral("b.mp3"), QStringLiteral("בוקר"));
    const QString c = mp3(QStringLiteral("c.mp3"), QStringLiteral("ערב"));
    static std::thread quitting;
    static std::atomic<bool> stopped_in_time{false};
    _set_phase_hook([](const char* phase, const QString& path) {
        if (QByteArray(phase) != "tags written" || !path.endsWith(QStringLiteral("a.mp3"))) return;
        quitting = std::thread([] {
            worker::stop_file_jobs(std::chrono::milliseconds(10000));
            stopped_in_time = true;
        });
        QThread::msleep(200);  // the quit has asked before this song ends
    });
    const auto [done, backup] = apply_library(plan_library({a, b, c}, QStringLiteral("traktor")), QStringLiteral("traktor"));
    quitting.join();
    EXPECT_TRUE(stopped_in_time);
    EXPECT_EQ(done, QStringList{a});
    EXPECT_EQ(_registry()->size(), 1u);
    EXPECT_EQ(_load_queue().size(), 1u);
    EXPECT_EQ(_load_json(backup, Json())["files"].size(), 3u);
    EXPECT_EQ(_read(b).title, QStringLiteral("בוקר"));
}

}  // namespace
}  // namespace quarlo::hebtag
