// Downloads against a scripted account: names, the two transfer slots, the fallback, the Hebrew
// step before the song takes its name, and the folder the file lands in.
#include "tg_fixture.h"

#include "telegram/ports.h"
#include "telegram/tg_download_names.h"
#include "telegram/tg_folder.h"

#include "support/planted_link.h"

#include <QFileInfo>
#include <atomic>
#include <mutex>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

// The tests post songs to the scripted account td, start them through src and read the outcome
// from rec, which keeps its lists for the whole test. The chosen folder is set before a test
// begins, so songs land there unless the test takes it away.
class Download : public TgTest {
protected:
    void SetUp() override {
        TgTest::SetUp();
        ready();
        folder = dir.filePath(QStringLiteral("downloads"));
        QDir().mkpath(folder);
        settings->set("tg_download_dir", folder.toStdString());
    }
    void TearDown() override {
        // The hooks some tests install refer to local variables of the test body, which are gone
        // by now, so they are removed before the rest is torn down.
        install_hebrew({});
        TgTest::TearDown();
    }
    // Posts a song and gives its track as the list would hold it.
    Track song(std::int64_t msg, const QString& name, int bytes = 3000) {
        FakeTdJson::Post p = audio(msg, days_ago(1), name);
        p.bytes = QByteArray(bytes, char('a' + msg % 26));
        td->post(G1, p);
        Track t{.path = name, .source = QStringLiteral("telegram"), .tg = telegram_post({.msg = msg, .chat = G1})};
        t.finalize();
        return t;
    }
    // n counts the ends since the test began, failures included, so later calls pass 2, 3 and so
    // on. The wait also lasts until downloading is empty, so that no transfer is still in progress
    // when the folder is examined.
    bool ended(std::size_t n) {
        return wait_until([&] { return rec->downloaded.size() + rec->failed.size() >= n && src->downloading.empty(); }, 30000);
    }
    // Hidden files are listed as well, so leftovers show up in the comparisons.
    QStringList files() const {
        QStringList names = QDir(folder).entryList(QDir::Files | QDir::Hidden);
        names.sort();
        return names;
    }
    QString folder;
};

TEST_F(Download, ASongArrivesWholeUnderItsNameWithProgressAndTdlibsCopyGone) {
    td->pace(512, 1);
    const Track t = song(7, QStringLiteral("Artist - Song.mp3"), 20000);
    src->download(t);
    src->download(t);  // the same song while it runs: nothing more
    ASSERT_TRUE(ended(1));
    ASSERT_EQ(rec->downloaded, std::vector<QString>{QDir(folder).filePath(QStringLiteral("Artist - Song.mp3"))});
    QFile f(rec->downloaded.front());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(20000, char('a' + 7)));
    EXPECT_EQ(files(), QStringList{QStringLiteral("Artist - Song.mp3")});
    // One request for two calls: the second call neither started a transfer nor queued one.
    EXPECT_EQ(td->requests(QStringLiteral("downloadFile")), 1);
    EXPECT_TRUE(QDir(src->SESSION + QStringLiteral("/music")).isEmpty());
    ASSERT_FALSE(rec->progress.empty());
    EXPECT_EQ(rec->progress.back(), std::make_pair(t.display, 100));
    // Strictly rising, so the same percentage is not reported twice in a row.
    for (std::size_t i = 1; i < rec->progress.size(); ++i) EXPECT_GT(rec->progress[i].second, rec->progress[i - 1].second);
    EXPECT_TRUE(rec->failed.empty());
    using Key = std::pair<std::int64_t, std::int64_t>;
    // The key is the chat and then the message number, which lets a listener match the end to its
    // song without relying on the file name.
    EXPECT_EQ(rec->done, (std::vector<std::pair<Key, QString>>{{Key{G1, 7}, rec->downloaded.front()}}));
    EXPECT_TRUE(rec->not_done.empty());

    src->download(t);  // after the end the same song downloads again, beside the first
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(rec->downloaded.back(), QDir(folder).filePath(QStringLiteral("Artist - Song (2).mp3")));
}

TEST_F(Download, AtMostTwoTransfersRunAndDownloadsWithTheSameNameNeverShareOne) {
    td->pace(256, 3);
    std::vector<Track> tracks;
    for (int i = 1; i <= 5; ++i) tracks.push_back(song(i, QStringLiteral("Same.mp3"), 6000));
    {
        // A leftover part file much longer than the songs: 100,000 bytes against 6,000. If it were
        // written into without being emptied, or appended to, the size check at the end would
        // fail.
        QFile leftover(QDir(folder).filePath(QStringLiteral("Same.mp3.part")));
        leftover.open(QIODevice::WriteOnly);
        leftover.write(QByteArray(100000, 'z'));
    }
    for (const Track& t : tracks) src->download(t);
    ASSERT_TRUE(ended(5));
    EXPECT_EQ(td->max_transfers(), 2);
    EXPECT_EQ(rec->downloaded.size(), 5u);
    // Five songs with one name give five files and no part file. "Same (2).mp3" sorts before
    // "Same.mp3" because a space comes before a dot.
    EXPECT_EQ(files(), (QStringList{"Same (2).mp3", "Same (3).mp3", "Same (4).mp3", "Same (5).mp3", "Same.mp3"}));
    for (const QString& name : files()) EXPECT_EQ(QFileInfo(QDir(folder).filePath(name)).size(), 6000) << name.toStdString();
}

// A link planted in the download folder at the name the song arrives under.
TEST_F(Download, TheSongNeverArrivesThroughALinkAtItsPartName) {
    const PlantedLink link(QDir(folder).filePath(QStringLiteral("Song.mp3.part")), dir.filePath(QStringLiteral("outside")));
    src->download(song(7, QStringLiteral("Song.mp3")));
    ASSERT_TRUE(ended(1));
    ASSERT_EQ(rec->downloaded, std::vector<QString>{QDir(folder).filePath(QStringLiteral("Song.mp3"))});
    EXPECT_EQ(QFileInfo(rec->downloaded.front()).size(), 3000);
    // A size is read through a link as well, so the checks above could pass for bytes that landed
    // outside; this one asks about the link's target.
    EXPECT_TRUE(link.untouched_by(rec->downloaded.front()));
    EXPECT_EQ(files(), QStringList{QStringLiteral("Song.mp3")});
}

TEST_F(Download, AFailedTransferFallsBackOnceAndTwoFailuresAreTold) {
    // One failure uses up the first attempt, and the song still arrives by the second.
    td->fail_transfers(1);
    LogCapture log;
    src->download(song(1, QStringLiteral("a.mp3")));
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(rec->downloaded.size(), 1u);
    EXPECT_EQ(log.count(QStringLiteral("parallel download failed, falling back to normal download"), QStringLiteral("ERROR")), 1);

    td->short_transfers(1);
    src->download(song(2, QStringLiteral("b.mp3")));
    ASSERT_TRUE(ended(2));
    EXPECT_EQ(rec->downloaded.size(), 2u);  // fewer bytes than stated: the second attempt decides
    EXPECT_EQ(QFileInfo(rec->downloaded.back()).size(), 3000);

    // Both attempts fail now. There is no third, so the song ends in failed and not in downloaded.
    td->fail_transfers(2);
    src->download(song(3, QStringLiteral("c.mp3")));
    ASSERT_TRUE(ended(3));
    ASSERT_EQ(rec->failed.size(), 1u);
    // Just the start is compared, because what follows the colon depends on the cause.
    EXPECT_TRUE(rec->failed.front().startsWith(QStringLiteral("ההורדה נכשלה: "))) << rec->failed.front().toStdString();
    // Each end is told once more with its song: the two that arrived, and the one that failed.
    ASSERT_EQ(rec->done.size(), 2u);
    EXPECT_EQ(rec->done[1].first, std::make_pair(std::int64_t(G1), std::int64_t(2)));
    EXPECT_EQ(rec->done[1].second, rec->downloaded[1]);
    ASSERT_EQ(rec->not_done.size(), 1u);
    EXPECT_EQ(rec->not_done.front(), std::make_pair(std::make_pair(std::int64_t(G1), std::int64_t(3)), rec->failed.front()));
    EXPECT_FALSE(QFile::exists(QDir(folder).filePath(QStringLiteral("c.mp3"))));
}

TEST_F(Download, AMessageDeletedSinceItWasIndexedIsTold) {
    const Track t = song(4, QStringLiteral("gone.mp3"));
    // The track was made while the post existed, so it still names message 4, as a list indexed
    // earlier would.
    td->remove_post(G1, 4);
    src->download(t);
    ASSERT_TRUE(ended(1));
    // This case has a sentence of its own, without the general failure prefix, and it leaves not
    // even a part file behind.
    EXPECT_EQ(rec->failed, std::vector<QString>{QStringLiteral("ההודעה כבר לא קיימת בקבוצה.")});
    ASSERT_EQ(rec->not_done.size(), 1u);
    EXPECT_EQ(rec->not_done.front().first, std::make_pair(std::int64_t(G1), std::int64_t(4)));
    EXPECT_TRUE(files().isEmpty());
}

TEST_F(Download, UntilTheHebrewStepEndsTheSongIsOnlyAPartFile) {
    std::mutex gate;
    std::atomic<bool> inside{false};
    QString seen_path, seen_name;
    // Taken before the hook is installed, so the hook is sure to stop at its lock until the test
    // has looked at the folder. The same thread has to unlock it, as a standard mutex requires.
    gate.lock();
    install_hebrew({[&](const QString& path, bool traktor, const QString& name) -> std::optional<std::pair<QString, QString>> {
                        seen_path = path;
                        seen_name = name;
                        // Set after the two strings are written. The test reads them once it has
                        // seen this flag, so the atomic store is what makes them safe to read from
                        // the other thread.
                        inside = true;
                        std::lock_guard wait(gate);  // the program is killed here, as far as the folder can tell
                        return std::nullopt;
                    },
                    {},
                    {}});
    src->download(song(5, QStringLiteral("שיר.mp3")), true);
    ASSERT_TRUE(wait_until([&] { return inside.load(); }));
    EXPECT_EQ(files(), QStringList{QStringLiteral("שיר.mp3.part")});
    // The hook gets two paths: the part file, where the bytes are now, and the final name, which
    // the song does not have yet.
    EXPECT_EQ(seen_path, QDir(folder).filePath(QStringLiteral("שיר.mp3.part")));
    EXPECT_EQ(seen_name, QDir(folder).filePath(QStringLiteral("שיר.mp3")));
    gate.unlock();
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(files(), QStringList{QStringLiteral("שיר.mp3")});
    // The mark is kept under the final path, not under that of the part file.
    EXPECT_TRUE(src->heb_decided.contains(rec->downloaded.front()));
}

TEST_F(Download, AFailingHebrewStepStillDeliversTheSongAndNoAnswerLeavesNoMark) {
    install_hebrew({[](const QString&, bool, const QString&) -> std::optional<std::pair<QString, QString>> {
                        throw std::runtime_error("tag write refused");
                    },
                    {},
                    {}});
    LogCapture log;
    src->download(song(6, QStringLiteral("x.mp3")), true);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags before move"), QStringLiteral("ERROR")), 1);
    // The mark means that the question was answered, not that the tags were written, so a step
    // that threw still leaves it.
    EXPECT_TRUE(src->heb_decided.contains(rec->downloaded.front()));

    // The last argument has three states: true runs the step, false declines it and is remembered
    // too, and leaving it out records nothing, so the question stays open for z.mp3.
    src->download(song(7, QStringLiteral("y.mp3")), false);
    src->download(song(8, QStringLiteral("z.mp3")));
    ASSERT_TRUE(ended(3));
    EXPECT_TRUE(src->heb_decided.contains(QDir(folder).filePath(QStringLiteral("y.mp3"))));
    EXPECT_FALSE(src->heb_decided.contains(QDir(folder).filePath(QStringLiteral("z.mp3"))));
}

TEST_F(Download, AFileThatAppearedUnderTheNameIsNeverReplaced) {
    // The hook runs after the name was chosen and before the move, which is exactly the gap in
    // which the name can be taken. A check made before the download is not enough; the move itself
    // has to find the name occupied and go on to "(2)".
    install_hebrew({[&](const QString&, bool, const QString& name) -> std::optional<std::pair<QString, QString>> {
                        QFile other(name);  // another program takes the name meanwhile
                        other.open(QIODevice::WriteOnly);
                        other.write("theirs");
                        return std::nullopt;
                    },
                    {},
                    {}});
    src->download(song(9, QStringLiteral("Taken.mp3")), true);
    ASSERT_TRUE(ended(1));
    EXPECT_EQ(rec->downloaded.front(), QDir(folder).filePath(QStringLiteral("Taken (2).mp3")));
    QFile theirs(QDir(folder).filePath(QStringLiteral("Taken.mp3")));
    theirs.open(QIODevice::ReadOnly);
    EXPECT_EQ(theirs.readAll(), QByteArray("theirs"));
    // The mark follows the name the song really got, not the one first planned.
    EXPECT_TRUE(src->heb_decided.contains(rec->downloaded.front()));
}

TEST_F(Download, AChosenFolderThatIsGoneSendsSongsToTheAutomaticOneWithOneNotice) {
    QDir(folder).removeRecursively();
    src->download(song(10, QStringLiteral("one.mp3")));
    src->download(song(11, QStringLiteral("two.mp3")));
    ASSERT_TRUE(ended(2));
    // The notice is waited for separately, since ended looks just at the downloads.
    ASSERT_TRUE(wait_until([this] { return !rec->notices.empty(); }));
    // Two songs were sent elsewhere, but one notice is expected; it names both the chosen folder
    // and the one used instead.
    EXPECT_EQ(rec->notices, std::vector<QString>{QStringLiteral("אי אפשר לשמור בתיקייה שבחרת (") + folder +
                                                 QStringLiteral("). השירים יורדים בינתיים אל ") + download_dir()});
    for (const QString& path : rec->downloaded) EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(HOME_DIR()).absoluteFilePath());
    EXPECT_EQ(settings->text("tg_download_dir"), folder);  // the choice stays

    QDir().mkpath(folder);  // back again: used again, and a later failure is told again
    src->download(song(12, QStringLiteral("three.mp3")));
    ASSERT_TRUE(ended(3));
    EXPECT_EQ(QFileInfo(rec->downloaded.back()).absolutePath(), QFileInfo(folder).absoluteFilePath());
    QDir(folder).removeRecursively();
    src->download(song(13, QStringLiteral("four.mp3")));
    ASSERT_TRUE(ended(4));
    // The second notice shows that a successful save in the chosen folder ends the silence about
    // it.
    ASSERT_TRUE(wait_until([this] { return rec->notices.size() == 2; }));
}

// Names that Windows reserves for devices get an underscore in front, whatever their case and even
// with more text after a dot or a space: CON, nul.tar and "com7 ". COM10 is not reserved and stays
// as it is.
TEST(DownloadNames, HostileNamesBecomeSafeNamesInsideTheFolder) {
    struct Case {
        QString name;
        // Consulted when the name lacks a known audio ending: track.bin with audio/flac becomes
        // track.bin.flac, and a type that is not audio falls back to .mp3. The old ending is kept,
        // and Song.FLAC keeps its capitals.
        QString mime;
        QString want;
    };
    // The stem is cut to 150 characters and the ending is added afterwards, so it survives. The
    // emoji row shows that whole characters are counted: each takes two QChars, and cutting at 150
    // QChars would leave 75 of them.
    const QString long_stem(300, QChar(u'א'));
    // Each forbidden or control character becomes one underscore, then dots and spaces are trimmed
    // from both ends. "../../etc/passwd" first turns into ".._.._etc_passwd", loses its leading
    // dots and gets an ending: "_.._etc_passwd.mp3". With no separator left, the name cannot lead
    // out of the folder.
    const Case cases[] = {
        {QStringLiteral("AC/DC: Back?.mp3"), {}, QStringLiteral("AC_DC_ Back_.mp3")},
        {QStringLiteral("tab\there.mp3"), {}, QStringLiteral("tab_here.mp3")},
        {QStringLiteral(" .Song.mp3. "), {}, QStringLiteral("Song.mp3")},
        {QStringLiteral(" . .. "), {}, QStringLiteral("telegram_42.mp3")},
        {QStringLiteral("<>:\"|?*"), {}, QStringLiteral("_______.mp3")},
        {QStringLiteral("../../etc/passwd"), {}, QStringLiteral("_.._etc_passwd.mp3")},
        {QStringLiteral("..\\..\\Windows\\x.mp3"), {}, QStringLiteral("_.._Windows_x.mp3")},
        {QStringLiteral("track.bin"), QStringLiteral("audio/flac"), QStringLiteral("track.bin.flac")},
        {QStringLiteral("track.exe"), QStringLiteral("application/x-msdownload"), QStringLiteral("track.exe.mp3")},
        {QStringLiteral("Song.FLAC"), {}, QStringLiteral("Song.FLAC")},
        {QStringLiteral("CON.mp3"), {}, QStringLiteral("_CON.mp3")},
        {QStringLiteral("nul.tar.mp3"), {}, QStringLiteral("_nul.tar.mp3")},
        {QStringLiteral("com7 .mp3"), {}, QStringLiteral("_com7 .mp3")},
        {QStringLiteral("COM10.mp3"), {}, QStringLiteral("COM10.mp3")},
        {long_stem + QStringLiteral(".mp3"), {}, long_stem.left(150) + QStringLiteral(".mp3")},
        {QStringLiteral("🎧").repeated(200) + QStringLiteral(".wav"), {}, QStringLiteral("🎧").repeated(150) + QStringLiteral(".wav")},
    };
    // 42 is the number that appears in telegram_42.mp3, the name used when trimming leaves
    // nothing.
    for (const Case& c : cases) EXPECT_EQ(download_names::safe_name(c.name, 42, c.mime), c.want) << c.name.toStdString();
}

TEST(DownloadNames, TheMoveTakesTheNextFreeNameAndNeverReplaces) {
    QTemporaryDir dir;
    auto touch = [&](const QString& name, const QByteArray& text) {
        QFile f(dir.filePath(name));
        f.open(QIODevice::WriteOnly);
        f.write(text);
    };
    touch(QStringLiteral("a.mp3.part"), "new");
    touch(QStringLiteral("a.mp3"), "old");
    const QString reserved = dir.filePath(QStringLiteral("a (2).mp3"));
    // a.mp3 is passed over because it exists, and "a (2).mp3" because the callback claims it
    // although no such file is on disk, so the move ends at "a (3).mp3". The callback is how names
    // promised to other running downloads are respected. The path actually used is returned, and
    // callers have to go by that one.
    const QString final_path = download_names::move_into_place(dir.filePath(QStringLiteral("a.mp3.part")), dir.filePath(QStringLiteral("a.mp3")),
                                                               [&](const QString& p) { return p == reserved; });
    EXPECT_EQ(final_path, dir.filePath(QStringLiteral("a (3).mp3")));
    QFile old(dir.filePath(QStringLiteral("a.mp3")));
    old.open(QIODevice::ReadOnly);
    EXPECT_EQ(old.readAll(), QByteArray("old"));
    // A missing source is reported by an exception, not by returning a path where no file would
    // be.
    EXPECT_THROW(download_names::move_into_place(dir.filePath(QStringLiteral("missing.part")), dir.filePath(QStringLiteral("m.mp3")),
                                                 [](const QString&) { return false; }),
                 std::runtime_error);
}

}  // namespace
