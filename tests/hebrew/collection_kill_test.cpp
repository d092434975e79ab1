// A real process patching a large collection, or changing a folder of songs, is killed with
// SIGKILL at the dangerous points and at random moments. The collection must be whole (old or
// new, byte for byte), no half backup may carry a backup's name, and the next patch must give the
// bytes of an uninterrupted one; every song must keep its sound and have its old or its new tags,
// and the undo of its backup must give back every song's tags exactly.
#include "hebrew/fingerprint.h"
#include "hebrew/flip.h"
#include "hebrew/guarded_write.h"
#include "hebrew/registry.h"
#include "hebrew/library_run.h"
#include "hebrew/names.h"
#include "hebrew/nml_patch.h"
#include "hebrew/store.h"
#include "kill_helper.h"
#include "nml_fixture.h"

#include <QProcess>
#include <QRandomGenerator>

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

constexpr int N = 20000;  // songs in the collection: about 12 MB, three blocks of the copy
constexpr int EVERY = 100;

QByteArray round_bytes(const QString& round) {
    return test::generated_collection(N, [&](int i) {
        if (i % EVERY) return std::array<QByteArray, 3>{};
        return std::array<QByteArray, 3>{QStringLiteral("%1 שם %2").arg(round).arg(i).toUtf8(), (round + QStringLiteral(" זמר")).toUtf8(),
                                         (round + QStringLiteral(" אלבום")).toUtf8()};
    });
}

class KillTest : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        root = dir.path() + QStringLiteral("/c/");
        ASSERT_TRUE(QDir().mkpath(root + QStringLiteral("Music")));
    }

    // Runs the helper until it says it reached its phase (or for `random_ms`), then kills it.
    void run_and_kill(const QStringList& rest, int random_ms = 0) {
        test::run_and_kill(QStringLiteral(QUARLO_COLLECTION_CRASHER_EXE), QStringList{dir.path(), root} + rest, random_ms);
    }
    QByteArray run(const QStringList& rest) {
        QProcess p;
        p.start(QStringLiteral(QUARLO_COLLECTION_CRASHER_EXE), QStringList{dir.path(), root} + rest);
        EXPECT_TRUE(p.waitForFinished(240000));
        EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
        return p.readAllStandardOutput();
    }

    QString root;
};

TEST_F(KillTest, TheCollectionIsAlwaysWholeAndTheNextPatchFinishesTheJob) {
    // Where Traktor keeps it, so the next start finds what a kill left beside it.
    const QString nml = dir.path() + QStringLiteral("/Documents/Native Instruments/Traktor 4.4.2/collection.nml");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(nml).path()));
    const QByteArray v0 = test::generated_collection(N), va = round_bytes(QStringLiteral("A")), vb = round_bytes(QStringLiteral("B"));
    const QString every = QString::number(EVERY);
    struct Kill {
        const char* phase;  // empty: at a random moment
        int ms;
    };
    std::vector<Kill> kills{{"collection backup", 0}, {"collection temp", 0}, {"collection before rename", 0},
                            {"collection renamed", 0}};
    QRandomGenerator random(7);
    for (int i = 0, n = test::kill_rounds(6); i < n; ++i) kills.push_back({"", 150 + int(random.bounded(2200))});
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.phase[0] ? k.phase : "random");
        test::write_bytes(nml, v0);
        QStringList rest{QStringLiteral("patch"), nml, every};
        if (k.phase[0]) rest << QString::fromLatin1(k.phase);
        run_and_kill(rest, k.ms + int(QRandomGenerator::global()->bounded(100)));
        const QByteArray now = bytes(nml);
        EXPECT_TRUE(now == v0 || now == va || now == vb) << "collection of " << now.size() << " bytes";
        for (const QString& name : QDir(_collection_backup_dir()).entryList({QStringLiteral("*.nml")}, QDir::Files)) {
            const QByteArray b = bytes(QDir(_collection_backup_dir()).filePath(name));
            EXPECT_TRUE(b == v0 || b == va || b == vb) << "half backup " << name.toStdString();
        }
        // The next start cleans what the kill left half written, and the backups stay few.
        run({QStringLiteral("recover")});
        const QDir backups(_collection_backup_dir());
        EXPECT_TRUE(backups.entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty())
            << backups.entryList({QStringLiteral("*.tmp")}, QDir::Files).join(QLatin1Char(' ')).toStdString();
        EXPECT_LE(backups.entryList({QStringLiteral("*.nml")}, QDir::Files).size(), KEEP_LAST + KEEP_DAYS);
        EXPECT_FALSE(QFileInfo::exists(nml + QStringLiteral(".srvn.tmp"))) << "the half-written collection stays after the start";
        EXPECT_EQ(run({QStringLiteral("patch-once"), nml, every, QStringLiteral("A")}), QByteArray("patched 200\n"));
        EXPECT_EQ(bytes(nml), va);
        EXPECT_EQ(pending_count(), 0);
        EXPECT_FALSE(QDir(_collection_backup_dir()).entryList({QStringLiteral("*.nml")}, QDir::Files).isEmpty());
    }
}

TEST_F(KillTest, EverySongIsOldOrNewAndTheUndoGivesEveryOneBack) {
    const QString music = root + QStringLiteral("Music");
    struct Original {
        QString path;
        TagMap tags;
        std::optional<QString> sig;
    };
    std::vector<Original> originals;
    for (int i = 0; i < 6; ++i) {
        const QString p = music + QStringLiteral("/%1 שיר.mp3").arg(i);
        write_mp3(p, 320, 120);
        std::vector<std::pair<QString, QStringList>> frames{{QStringLiteral("TIT2"), {QStringLiteral("שלום %1").arg(i)}}};
        if (i % 2) frames.push_back({QStringLiteral("TPE1"), {QStringLiteral("זמרים")}});
        tag_id3(p, frames, 3);
        originals.push_back({p, _read(p), _audio_sig(p, QStringLiteral(".mp3"))});
        ASSERT_TRUE(originals.back().sig.has_value());
    }
    struct Kill {
        const char* phase;
        const char* suffix;
        int ms;
    };
    std::vector<Kill> kills{{"noted", "2 שיר.mp3", 0}, {"tags written", "3 שיר.mp3", 0}, {"copied", "5 שיר.mp3", 0}};
    QRandomGenerator random(42);
    for (int i = 0, n = test::kill_rounds(4); i < n; ++i) kills.push_back({"", "", 40 + int(random.bounded(500))});
    for (const Kill& k : kills) {
        SCOPED_TRACE(k.phase[0] ? k.phase : "random");
        QStringList rest{QStringLiteral("library"), music};
        if (k.phase[0]) rest << QString::fromLatin1(k.phase) << QString::fromUtf8(k.suffix);
        run_and_kill(rest, k.ms);
        run({QStringLiteral("recover")});
        _reset_registry_cache();
        const QueueMap queue = _load_queue();
        for (const Original& o : originals) {
            EXPECT_EQ(_audio_sig(o.path, QStringLiteral(".mp3")), o.sig) << o.path.toStdString();
            const TagMap now = _read(o.path);
            const TagMap reversed{_flip(o.tags.title), _flip(o.tags.artist), _flip(o.tags.album)};
            EXPECT_TRUE(now == o.tags || now == reversed) << now.title.toStdString();
            // The lists follow the songs, however far the run got.
            EXPECT_EQ(was_reversed(o.path), now == reversed) << o.path.toStdString();
            const QueueEntry* q = queue.find(_key(o.path));
            if (now == reversed) {
                EXPECT_NE(q, nullptr) << o.path.toStdString();
            }
            if (q) {
                EXPECT_EQ((TagMap{q->title, q->artist, q->album}), now) << o.path.toStdString();
            }
        }
        EXPECT_TRUE(QDir(_journal_dir()).entryList(QDir::Files).isEmpty());
        const auto last = last_backup();
        QStringList undone;
        if (last) undone = undo_library(last->first);
        for (const Original& o : originals)
            EXPECT_EQ(_read(o.path), o.tags) << o.path.toStdString() << " is " << _read(o.path).title.toStdString() << " / "
                                             << _read(o.path).artist.toStdString() << "; undone " << undone.size()
                                             << (last ? " from " + last->first.toStdString() : std::string(" no backup"));
        EXPECT_FALSE(last_backup().has_value());
    }
}

}  // namespace
}  // namespace quarlo::hebtag
