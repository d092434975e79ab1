// The guarded write and the recovery at start: a song never ends up with changed sound, and the
// safety folder keeps exactly what a later start still needs.
#include "hebrew/errors.h"
#include "hebrew/fingerprint.h"
#include "hebrew/guarded_write.h"
#include "hebrew/phase.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "hebrew_fixture.h"
#include "library/tags.h"
#include "support/temp_env.h"

#include <atomic>
#include <functional>
#include <thread>

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

// The phase hook of these tests: one callable at a time.
std::function<void(const QString& phase, const QString& path)> g_on_phase;
void on_phase(const char* phase, const QString& path) {
    if (g_on_phase) g_on_phase(QString::fromLatin1(phase), path);
}

class GuardedWrite : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        _set_phase_hook(on_phase);
    }
    void TearDown() override {
        _set_phase_hook(nullptr);
        g_on_phase = nullptr;
        HebrewTest::TearDown();
    }
    QString mp3(const QString& name) {
        const QString p = song(name);
        write_mp3(p);
        return p;
    }
    // Changes one byte of the audio at the end of the file.
    static void damage(const QString& p) {
        QByteArray b = read_file(p);
        b[b.size() - 1] = char(b[b.size() - 1] ^ 0x5A);
        write_file(p, b);
    }
    // A note and its copy, as a cut write of an earlier run leaves them.
    QString leave_note(const QString& song_path, const QString& ext, const QByteArray& copy) {
        const QString c = QDir(_safety_dir()).filePath(QStringLiteral("0123456789abcdef0123456789abcdef"));
        QDir().mkpath(_safety_dir());
        write_file(c, copy);
        _save_json(c + QStringLiteral(".json"), Json{{"path", song_path.toStdString()}, {"ext", ext.toStdString()}});
        return c;
    }
};

TEST_F(GuardedWrite, SuccessLeavesNothingBehind) {
    const QString p = mp3(QStringLiteral("a.mp3"));
    const auto before = _audio_sig(p, QStringLiteral(".mp3"));
    QStringList phases;
    g_on_phase = [&](const QString& phase, const QString&) { phases << phase; };
    _write(p, {QStringLiteral("שיר"), {}, {}});
    EXPECT_EQ(phases, (QStringList{QStringLiteral("copied"), QStringLiteral("noted"), QStringLiteral("tags written")}));
    EXPECT_EQ(library::read_tags(p).title, QStringLiteral("שיר"));
    EXPECT_EQ(_audio_sig(p, QStringLiteral(".mp3")), before);
    EXPECT_TRUE(safety_files().isEmpty());
}

TEST_F(GuardedWrite, FailuresPutBackOnlyWhatChanged) {
    test::LogCapture log;
    // No fingerprint can be made (an M4A without "mdat"): never written at all.
    const QString m4a = song(QStringLiteral("b.m4a"));
    write_m4a(m4a, {});
    QByteArray no_mdat = read_file(m4a);
    no_mdat.truncate(no_mdat.lastIndexOf("mdat") - 4);
    write_file(m4a, no_mdat);
    try {
        _write(m4a, {QStringLiteral("x"), {}, {}});
        ADD_FAILURE() << "no error";
    } catch (const FileError& e) {
        EXPECT_STREQ(e.what(), NO_AUDIO);
    }
    EXPECT_EQ(bytes(m4a), no_mdat);
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags: the song was put back from its safety copy: b.m4a")), 0);

    // The tag writer refuses without touching the sound: its error, no put-back.
    const QString unknown = song(QStringLiteral("c.xyz"));
    write_file(unknown, QByteArray(300, 'q'));
    EXPECT_THROW(_write(unknown, {QStringLiteral("x"), {}, {}}), UnsupportedFile);
    EXPECT_EQ(bytes(unknown), QByteArray(300, 'q'));

    // The tag writer fails half-way through rewriting a WAV: its error, and the song put back.
    const QString wav = song(QStringLiteral("d.wav"));
    write_wav_sound(wav, 9 * 1024 * 1024);
    const QByteArray original = bytes(wav);
    g_on_phase = [](const QString& phase, const QString&) {
        if (phase == QLatin1String("info copy-back")) throw FileError(QStringLiteral("disk gone"));
    };
    EXPECT_THROW(_write(wav, {QStringLiteral("x"), {}, {}}), FileError);
    EXPECT_EQ(bytes(wav), original);
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags: the song was put back from its safety copy: d.wav")), 1);

    // The INFO rewrite fails after the ID3 chunk was saved: the sound is whole, but the two tag
    // blocks would disagree, so the song goes back too.
    write_wav_sound(wav, 64 * 1024, {{"INAM", QByteArray("old\0", 4)}});
    const QByteArray small = bytes(wav);
    g_on_phase = [](const QString& phase, const QString&) {
        if (phase == QLatin1String("id3 saved")) throw FileError(QStringLiteral("disk full"));
    };
    EXPECT_THROW(_write(wav, {QStringLiteral("new"), {}, {}}), FileError);
    EXPECT_EQ(bytes(wav), small);
    g_on_phase = nullptr;

    // A song that is not there: nothing is made.
    EXPECT_THROW(_write(song(QStringLiteral("missing.mp3")), {QStringLiteral("x"), {}, {}}), FileError);
    EXPECT_TRUE(safety_files().isEmpty());
}

// A damaged ID3v2 size, common in real libraries: the tag writer replaces what the tag claims
// (past the end of the file: the whole song; over its frames: that much sound), and the hashes
// of the cut range and the copy's range would agree. Such a song is refused untouched.
TEST_F(GuardedWrite, ASongWhoseSoundCannotBeFoundIsRefusedUntouched) {
    const QString p = song(QStringLiteral("damaged.mp3"));
    write_mp3(p, 320, 60);
    tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("שיר")}}}, 3);
    const QByteArray whole = bytes(p);
    quint32 tag = 0;
    for (int i = 0; i < 4; ++i) tag = tag << 7 | (quint8(whole[6 + i]) & 127);
    for (const quint32 claimed : {quint32(0x0FFFFFFF), tag + 20000}) {
        SCOPED_TRACE(claimed);
        QByteArray damaged = whole;
        for (int i = 0; i < 4; ++i) damaged[6 + i] = char((claimed >> (21 - 7 * i)) & 127);
        write_file(p, damaged);
        try {
            _write(p, {QStringLiteral("שיר חדש"), QStringLiteral("זמר"), {}});
            ADD_FAILURE() << "written";
        } catch (const FileError& e) {
            EXPECT_STREQ(e.what(), NO_AUDIO);
        }
        EXPECT_EQ(bytes(p), damaged);
        EXPECT_TRUE(safety_files().isEmpty());
    }
}

TEST_F(GuardedWrite, APutBackThatFailsIsFinishedAtTheNextStart) {
    const QString p = mp3(QStringLiteral("e.mp3"));
    const QByteArray original = bytes(p);
    const QString aside = p + QStringLiteral(".aside");
    // The write damages the sound, and then the song cannot be written (a folder stands in its
    // place, as a program holding the file open would stop us on Windows).
    g_on_phase = [&](const QString& phase, const QString&) {
        if (phase != QLatin1String("tags written")) return;
        damage(p);
        QFile::rename(p, aside);
        QDir().mkpath(p);
    };
    EXPECT_THROW(_write(p, {QStringLiteral("x"), {}, {}}), FileError);
    EXPECT_EQ(safety_files().size(), 2);
    g_on_phase = nullptr;
    QDir().rmdir(p);
    QFile::rename(aside, p);
    EXPECT_NE(bytes(p).right(100), original.right(100));
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(bytes(p), original);
    EXPECT_TRUE(safety_files().isEmpty());
}

TEST_F(GuardedWrite, RecoverResolvesNotesOfEarlierRuns) {
    test::LogCapture log;
    const QString p = mp3(QStringLiteral("f.mp3"));
    const QByteArray original = bytes(p);
    // The song damaged by a cut: put back.
    damage(p);
    leave_note(p, QStringLiteral(".mp3"), original);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(bytes(p), original);
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags: a song damaged by a cut was put back: f.mp3"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(safety_files().isEmpty());

    // A download under its temporary name is judged by the type its note keeps.
    const QString part = song(QStringLiteral("g.mp3.part"));
    write_file(part, original);
    damage(part);
    write_file(part + QStringLiteral(".srvn-info.tmp"), "left over");
    leave_note(part, QStringLiteral(".mp3"), original);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(bytes(part), original);
    EXPECT_FALSE(QFile::exists(part + QStringLiteral(".srvn-info.tmp")));

    // The same sound but other tags: the write was cut somewhere in its tags (a WAV's ID3 chunk
    // may be new and its INFO list old), so the song goes back whole.
    const QString same = mp3(QStringLiteral("h.mp3"));
    const QByteArray same_bytes = bytes(same);
    tag_id3(same, {{QStringLiteral("TIT2"), {QStringLiteral("new")}}}, 3);
    leave_note(same, QStringLiteral(".mp3"), same_bytes);
    EXPECT_EQ(recover(), 1);
    EXPECT_EQ(bytes(same), same_bytes);
    EXPECT_TRUE(safety_files().isEmpty());
    // Untouched by the cut write: nothing to put back.
    leave_note(same, QStringLiteral(".mp3"), same_bytes);
    EXPECT_EQ(recover(), 0);
    EXPECT_TRUE(safety_files().isEmpty());
}

TEST_F(GuardedWrite, RecoverKeepsWhatALaterStartNeedsAndDropsTheRest) {
    const QString folder = _safety_dir();
    // A song on a drive that is not connected: kept.
    leave_note(dir.path() + QStringLiteral("/unplugged/music/x.mp3"), QStringLiteral(".mp3"), "copy");
    EXPECT_EQ(recover(), 0);
    EXPECT_EQ(safety_files().size(), 2);
    QFile::remove(QDir(folder).filePath(QStringLiteral("0123456789abcdef0123456789abcdef.json")));
    QFile::remove(QDir(folder).filePath(QStringLiteral("0123456789abcdef0123456789abcdef")));

    // A song deleted meanwhile from a folder that exists; a note that cannot be parsed; a note
    // of another type; a copy without note; half a note.
    leave_note(song(QStringLiteral("deleted.mp3")), QStringLiteral(".mp3"), "copy");
    write_file(QDir(folder).filePath(QStringLiteral("11111111111111111111111111111111")), "copy");
    write_file(QDir(folder).filePath(QStringLiteral("11111111111111111111111111111111.json")), "{broken");
    write_file(QDir(folder).filePath(QStringLiteral("22222222222222222222222222222222")), "copy");
    write_file(QDir(folder).filePath(QStringLiteral("22222222222222222222222222222222.json")), "[1, 2]");
    write_file(QDir(folder).filePath(QStringLiteral("33333333333333333333333333333333")), "stray");
    write_file(QDir(folder).filePath(QStringLiteral("44444444444444444444444444444444.json.tmp")), "{\"pa");
    EXPECT_EQ(recover(), 0);
    EXPECT_TRUE(safety_files().isEmpty()) << safety_files().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFile::exists(song(QStringLiteral("deleted.mp3"))));
    // No folder at all: nothing to do.
    QDir(folder).removeRecursively();
    EXPECT_EQ(recover(), 0);
}

// The registry and the queue are saved after the tags are written; a kill in between leaves the
// journal, and the next start gives the lists what each song's tags now say.
TEST_F(GuardedWrite, TheListsFollowTheSongsOfALeftJournal) {
    auto tagged = [&](const QString& name, const QString& title) {
        const QString p = mp3(name);
        tag_id3(p, {{QStringLiteral("TIT2"), {title}}}, 3);
        return p;
    };
    const QString written = tagged(QStringLiteral("w.mp3"), QStringLiteral("םולש"));
    const QString untouched = tagged(QStringLiteral("u.mp3"), QStringLiteral("שלום"));
    const QString restored = tagged(QStringLiteral("r.mp3"), QStringLiteral("שלום"));
    const QString away = dir.path() + QStringLiteral("/unplugged/music/x.mp3");
    _set_registry(restored, TagMap{QStringLiteral("םולש"), {}, {}});
    {
        ListJournal journal({{written, {}, written, {QStringLiteral("םולש"), {}, {}}, Empty::Keep, true, true},
                             {untouched, {}, untouched, {QStringLiteral("םולש"), {}, {}}, Empty::Keep, true, true},
                             {restored, {}, restored, {QStringLiteral("שלום"), {}, {}}, Empty::Keep, false, false},
                             {away, {}, away, {QStringLiteral("x"), {}, {}}, Empty::Keep, true, false}});
        journal.arm();
    }  // killed before the lists were saved
    const QStringList left = QDir(_journal_dir()).entryList(QDir::Files);
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(recover(), 0);
    EXPECT_TRUE(was_reversed(written));
    EXPECT_FALSE(was_reversed(untouched));
    EXPECT_FALSE(was_reversed(restored));
    const QueueMap queue = _load_queue();
    ASSERT_EQ(queue.size(), 1u);
    EXPECT_EQ(queue.find(_key(written))->title, QStringLiteral("םולש"));
    // Only the song whose drive is not connected waits for a later start.
    const Json kept = _load_json(QDir(_journal_dir()).filePath(left[0]), Json());
    ASSERT_EQ(kept["songs"].size(), 1u);
    EXPECT_EQ(kept["songs"][0]["path"], away.toStdString());

    // A journal whose writes never began, or whose lists were saved, goes at once.
    QDir(_journal_dir()).removeRecursively();
    { ListJournal unused({{written, {}, written, {QStringLiteral("x"), {}, {}}, Empty::Keep, true, false}}); }
    {
        ListJournal finished({{written, {}, written, {QStringLiteral("x"), {}, {}}, Empty::Keep, true, false}});
        finished.arm();
        finished.done();
    }
    EXPECT_TRUE(QDir(_journal_dir()).entryList(QDir::Files).isEmpty());
}

TEST_F(GuardedWrite, RecoverAndTheWritesOfThisRunStayApart) {
    // A recovery started during a write leaves that write's files alone.
    const QString a = mp3(QStringLiteral("i.mp3"));
    int notes_seen = -1;
    g_on_phase = [&](const QString& phase, const QString&) {
        if (phase != QLatin1String("noted")) return;
        EXPECT_EQ(recover(), 0);
        notes_seen = int(QDir(_safety_dir()).entryList({QStringLiteral("*.json")}, QDir::Files).size());
    };
    _write(a, {QStringLiteral("x"), {}, {}});
    EXPECT_EQ(notes_seen, 1);
    EXPECT_EQ(library::read_tags(a).title, QStringLiteral("x"));

    // A write started while recovery runs waits for it.
    const QString b = mp3(QStringLiteral("j.mp3")), c = mp3(QStringLiteral("k.mp3"));
    const QByteArray original = bytes(b);
    damage(b);
    leave_note(b, QStringLiteral(".mp3"), original);
    std::atomic<bool> in_recovery{false}, release{false}, write_began{false};
    g_on_phase = [&](const QString& phase, const QString& path) {
        if (phase == QLatin1String("put back") && path == b && !in_recovery) {
            in_recovery = true;
            while (!release) std::this_thread::yield();
        }
        if (phase == QLatin1String("copied") && path == c) write_began = true;
    };
    std::thread recovery([] { recover(); });
    while (!in_recovery) std::this_thread::yield();
    std::thread writer([&] { _write(c, {QStringLiteral("y"), {}, {}}); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(write_began.load());
    release = true;
    recovery.join();
    writer.join();
    EXPECT_TRUE(write_began.load());
    EXPECT_EQ(bytes(b), original);
    EXPECT_EQ(library::read_tags(c).title, QStringLiteral("y"));
}

}  // namespace
}  // namespace quarlo::hebtag
