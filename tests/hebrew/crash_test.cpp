// A real process reversing and restoring songs is killed with SIGKILL at the dangerous points
// of a tag write and at random moments; a fresh process then recovers. No song may lose its
// sound, no tag set may be half written, and the store files must still parse.
#include "hebrew/fingerprint.h"
#include "hebrew/guarded_write.h"
#include "hebrew/registry.h"
#include "hebrew/names.h"
#include "hebrew/riff_info.h"
#include "hebrew_fixture.h"
#include "kill_helper.h"

#include <QProcess>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <algorithm>
#include <map>

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

struct Song {
    QString path;
    QString ext;
    std::optional<QString> sig;
    TagMap normal, reversed;
};

class CrashTest : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        const QString base = QStringLiteral("זמרים - שלום עולם");
        const TagMap normal{QStringLiteral("שלום עולם"), QStringLiteral("זמרים"), QStringLiteral("אלבום (חדש)")};
        const TagMap reversed{QStringLiteral("םלוע םולש"), QStringLiteral("םירמז"), QStringLiteral("(שדח) םובלא")};
        auto id3 = [&](const QString& p) {
            tag_id3(p, {{QStringLiteral("TIT2"), {normal.title}}, {QStringLiteral("TPE1"), {normal.artist}},
                        {QStringLiteral("TALB"), {normal.album}}}, 3);
        };
        const QString mp3 = song(base + QStringLiteral(".mp3"));
        write_mp3(mp3, 320, 200);
        id3(mp3);
        add_id3v1(mp3, "Old title", "Old artist", "Old album");
        const QString wav = song(base + QStringLiteral(".wav"));
        write_wav_sound(wav, 20 * 1000 * 1000,
                        {{"INAM", normal.title.toUtf8() + '\0'}, {"IART", normal.artist.toUtf8() + '\0'},
                         {"IPRD", normal.album.toUtf8() + '\0'}});
        const QString flac = song(base + QStringLiteral(".flac"));
        write_flac(flac);
        tag_vorbis(flac, {{QStringLiteral("TITLE"), normal.title}, {QStringLiteral("ARTIST"), normal.artist},
                          {QStringLiteral("ALBUM"), normal.album}});
        const QString m4a = song(base + QStringLiteral(".m4a"));
        write_m4a(m4a, {{"\xA9nam", normal.title.toUtf8()}, {"\xA9" "ART", normal.artist.toUtf8()},
                        {"\xA9" "alb", normal.album.toUtf8()}});
        for (const QString& p : {mp3, wav, flac, m4a}) {
            const QString ext = p.mid(p.lastIndexOf(QLatin1Char('.')));
            songs.push_back({p, ext, _audio_sig(p, ext), normal, reversed});
            ASSERT_TRUE(songs.back().sig.has_value());
            ASSERT_EQ(_read(p), normal) << p.toStdString();
        }
    }

    QStringList args(const QStringList& rest) const { return QStringList{dir.path(), music} + rest; }

    // Starts the helper; with a phase, waits until it stops there, then kills it.
    void run_and_kill(const QStringList& loop_args, int random_ms = 0) {
        EXPECT_TRUE(test::run_and_kill(QStringLiteral(QUARLO_HEBTAG_CRASHER_EXE),
                                       args(QStringList{QStringLiteral("loop")} + loop_args), random_ms))
            << "the helper had ended before the kill";
    }

    // The number of songs the recovery put back.
    int recover_in_a_fresh_process() {
        QProcess p;
        p.start(QStringLiteral(QUARLO_HEBTAG_CRASHER_EXE), args({QStringLiteral("recover")}));
        EXPECT_TRUE(p.waitForFinished(120000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        const QByteArray out = p.readAllStandardOutput().trimmed();
        EXPECT_TRUE(out.startsWith("put back ")) << out.constData();
        return out.mid(9).toInt();
    }

    void check_everything(const QString& when) {
        SCOPED_TRACE(when.toStdString());
        for (const QString& store : {_reg_path(), _pending_path()}) {
            if (!QFile::exists(store)) continue;
            const QByteArray b = bytes(store);
            const Json j = Json::parse(b.constBegin(), b.constEnd(), nullptr, false);
            EXPECT_TRUE(j.is_object()) << store.toStdString() << ": " << b.left(200).constData();
        }
        _reset_registry_cache();  // the helper wrote it
        const QueueMap queue = _load_queue();
        for (const Song& s : songs) {
            SCOPED_TRACE(s.path.toStdString());
            EXPECT_EQ(_audio_sig(s.path, s.ext), s.sig);
            const TagMap now = _read(s.path);
            EXPECT_TRUE(now == s.normal || now == s.reversed) << now.title.toStdString() << " / " << now.artist.toStdString();
            // Every tag block of the song says the same.
            if (s.ext == QLatin1String(".wav")) {
                EXPECT_EQ(read_riff_info(s.path), now) << read_riff_info(s.path).title.toStdString();
            }
            // The lists follow the tags: registered exactly when reversed, queued with what it holds.
            EXPECT_EQ(was_reversed(s.path), now == s.reversed) << now.title.toStdString();
            if (const QueueEntry* q = queue.find(_key(s.path))) {
                EXPECT_EQ((TagMap{q->title, q->artist, q->album}), now) << q->title.toStdString();
            }
        }
        EXPECT_TRUE(safety_files().isEmpty()) << safety_files().join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(QDir(_journal_dir()).entryList(QDir::Files).isEmpty());
        const QStringList left = QDir(music).entryList({QStringLiteral("*.tmp")}, QDir::Files);
        EXPECT_TRUE(left.isEmpty()) << left.join(QLatin1Char(' ')).toStdString();
    }

    std::vector<Song> songs;
};

struct KillPoint {
    const char* phase;
    const char* suffix;
    int put_back;  // songs the recovery has to put back
};

// Keeps ctest's names readable: without it they carry the raw bytes of the two pointers.
void PrintTo(const KillPoint& k, std::ostream* out) { *out << k.phase << ' ' << k.suffix; }

class KilledAt : public CrashTest, public ::testing::WithParamInterface<KillPoint> {};

TEST_P(KilledAt, RecoveryLeavesEverySongWhole) {
    const KillPoint k = GetParam();
    for (int round = 0; round < 2; ++round) {
        run_and_kill({QString::fromLatin1(k.phase), QString::fromLatin1(k.suffix)});
        if (HasFailure()) return;
        EXPECT_EQ(recover_in_a_fresh_process(), k.put_back) << k.phase << " " << k.suffix;
        check_everything(QStringLiteral("%1 %2, round %3").arg(QLatin1String(k.phase), QLatin1String(k.suffix)).arg(round));
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, KilledAt,
                         // A put-back of a small song is whole after its one block; the 20 MB WAV
                         // is cut half-way through its INFO rewrite or its put-back.
                         // A song whose write had begun goes back whole, even with its sound
                         // unchanged; after its write the lists catch up from the journal.
                         ::testing::Values(KillPoint{"copied", ".flac", 0}, KillPoint{"noted", ".m4a", 0},
                                           KillPoint{"id3 saved", ".wav", 1}, KillPoint{"info copy-back", ".wav", 1},
                                           KillPoint{"tags written", ".mp3", 1}, KillPoint{"put back", ".wav", 1},
                                           KillPoint{"put back", ".mp3", 0}, KillPoint{"lists", ".wav", 0},
                                           KillPoint{"lists", ".m4a", 0}),
                         [](const auto& info) {
                             QString name = QString::fromLatin1(info.param.phase) + QString::fromLatin1(info.param.suffix);
                             name.replace(QLatin1Char(' '), QLatin1Char('_')).replace(QLatin1Char('-'), QLatin1Char('_')).replace(QLatin1Char('.'), QLatin1Char('_'));
                             return name.toStdString();
                         });

// The recovery itself is cut: right after it put a WAV back and let its note go, and at random
// moments of its work. The next start still leaves every song whole and nothing beside them.
TEST_F(CrashTest, AKilledRecoveryLeavesNothingBehind) {
    const QStringList cut_write{QStringLiteral("loop"), QStringLiteral("info copy-back"), QStringLiteral(".wav")};
    const QString exe = QStringLiteral(QUARLO_HEBTAG_CRASHER_EXE);
    EXPECT_TRUE(test::run_and_kill(exe, args(cut_write)));
    EXPECT_TRUE(test::run_and_kill(exe, args({QStringLiteral("recover"), QStringLiteral("recovered"), QStringLiteral(".wav")})));
    recover_in_a_fresh_process();
    check_everything(QStringLiteral("killed after the put-back"));
    if (HasFailure()) return;

    // How long a whole recovery of that state takes bounds the random moments.
    EXPECT_TRUE(test::run_and_kill(exe, args(cut_write)));
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(recover_in_a_fresh_process(), 1);
    const int whole = std::max(1, int(t.elapsed()));
    QRandomGenerator random(55);
    for (int round = 0, rounds = test::kill_rounds(3); round < rounds; ++round) {
        EXPECT_TRUE(test::run_and_kill(exe, args(cut_write)));
        test::run_and_kill(exe, args({QStringLiteral("recover")}), 1 + int(random.bounded(whole)));
        recover_in_a_fresh_process();
        check_everything(QStringLiteral("recovery killed, round %1").arg(round));
        if (HasFailure()) return;
    }
}

TEST_F(CrashTest, RandomMomentsLeaveEverySongWhole) {
    QRandomGenerator random(20);
    const int rounds = test::kill_rounds(8);
    for (int round = 0; round < rounds; ++round) {
        run_and_kill({}, 100 + int(random.bounded(2500)));
        if (HasFailure()) return;
        recover_in_a_fresh_process();
        check_everything(QStringLiteral("random round %1").arg(round));
    }
}

}  // namespace
}  // namespace quarlo::hebtag
