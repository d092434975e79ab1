#include "duplicates/dup_fixture.h"

#include "core/edition.h"
#include "core/settings.h"
#include "library/audio_maker.h"

#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace quarlo::test {
namespace {

using namespace duplicates;

class RecordsTest : public DupTest {};

QByteArray pattern(qsizetype n, int seed) {
    QByteArray b(n, Qt::Uninitialized);
    std::uint32_t x = 2463534242u + std::uint32_t(seed);
    for (qsizetype i = 0; i < n; ++i) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        b[i] = char(x);
    }
    return b;
}

TEST_F(RecordsTest, QuickSignatureReadsTheEndsOnlyAboveTwiceQuick) {
    for (const qsizetype size : {qsizetype(1000), qsizetype(524288), qsizetype(524289), qsizetype(2000000)}) {
        SCOPED_TRACE(size);
        const QByteArray bytes = pattern(size, 1);
        const QString f = in_tmp(QStringLiteral("q.bin"));
        put_file(f, bytes);
        QByteArray expected = QByteArray::number(size) + bytes.left(QUICK);
        if (size > 2 * QUICK) expected += bytes.right(QUICK);
        EXPECT_EQ(_quick_sig(f, size), sha1(expected));
        EXPECT_NE(_quick_sig(f, size + 1), _quick_sig(f, size));
        EXPECT_EQ(_full_sig(f, {}), sha1(bytes));
    }
}

TEST_F(RecordsTest, SameEndsDifferentMiddleAreToldApartByTheFullSignature) {
    QByteArray a = pattern(3 * QUICK, 2), b = a;
    b[QUICK + 10] = char(b[QUICK + 10] ^ 1);
    put_file(in_tmp("a"), a);
    put_file(in_tmp("b"), b);
    EXPECT_EQ(_quick_sig(in_tmp("a"), a.size()), _quick_sig(in_tmp("b"), b.size()));
    EXPECT_NE(_full_sig(in_tmp("a"), {}), _full_sig(in_tmp("b"), {}));
}

TEST_F(RecordsTest, FullSignatureStopsBeforeEachBlockAndFileErrorsAreTheirOwn) {
    put_file(in_tmp("big"), pattern(3 * 1048576 + 5, 3));
    int asked = 0;
    EXPECT_THROW(_full_sig(in_tmp("big"), [&] { return ++asked == 2; }), InterruptedError);
    EXPECT_EQ(asked, 2);  // one block read, then the stop
    asked = 0;
    _full_sig(in_tmp("big"), [&] { return ++asked > 100; });
    EXPECT_EQ(asked, 5);  // four blocks and the empty read
    EXPECT_THROW(_full_sig(in_tmp("big"), [] { return true; }), InterruptedError);
    EXPECT_THROW(_full_sig(in_tmp("missing"), {}), std::system_error);
    EXPECT_THROW(_quick_sig(in_tmp("missing"), 10), std::system_error);
    // A pipe with a song's name would keep the signature waiting for a writer forever.
    ASSERT_EQ(::mkfifo(QFile::encodeName(in_tmp("pipe.mp3")).constData(), 0600), 0);
    EXPECT_THROW(_full_sig(in_tmp("pipe.mp3"), {}), std::system_error);
    EXPECT_THROW(_quick_sig(in_tmp("pipe.mp3"), 10), std::system_error);
}

TEST_F(RecordsTest, LengthIsZeroForWhatCannotBeRead) {
    audio::write_mp3(in_tmp("a.mp3"), 320, 200);
    EXPECT_NEAR(_length(in_tmp("a.mp3")), 200 * 1152 / 44100.0, 0.1);
    put_file(in_tmp("text.mp3"), "not audio at all");
    EXPECT_EQ(_length(in_tmp("text.mp3")), 0.0);
    EXPECT_EQ(_length(in_tmp("missing.mp3")), 0.0);
    put_file(in_tmp("a.xyz"), pattern(5000, 4));
    EXPECT_EQ(_length(in_tmp("a.xyz")), 0.0);
}

TEST_F(RecordsTest, CopyMarks) {
    const std::vector<std::pair<QString, QString>> cases{
        {"Song (1)", "Song"},           {"Song(12) ", "Song"},        {"Song (123)", "Song (123)"},
        {"Song - Copy", "Song"},        {"Song copy 2", "Song"},      {"Song-COPY3", "Song"},
        {"Song עותק", "Song"},          {"Song [2]", "Song"},         {"Song (1) (2)", "Song (1)"},
        {"Song (1) copy", "Song (1)"},  {"Song (1) - Remix", "Song (1) - Remix"},
        {"Discopy", "Dis"},             {"Copy", ""},                 {"Song (١)", "Song"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(strip_copy_mark(in), out) << in.toStdString();
    Copy c{.path = "D:/Music/Song (1).mp3", .size = 1};
    EXPECT_EQ(_name_key(c), "song");
    c.display = "Other - Name copy";
    EXPECT_EQ(_name_key(c), "other name");
}

TEST_F(RecordsTest, KeepOrder) {
    const QString dl = home + "/Downloads";
    const QStringList downloads = _download_dirs();
    ASSERT_EQ(downloads.first(), library::path_key(dl));
    const auto better = [&](const Copy& a, const Copy& b, bool quality, const QString& chosen = {}) {
        return _keep_order(a, downloads, quality, chosen) > _keep_order(b, downloads, quality, chosen);
    };
    struct Case {
        const char* why;
        Copy keep, other;
        bool quality = false;
        QString chosen;
    };
    const std::vector<Case> cases{
        {"in Traktor beats plays", Copy{.path = "/m/a.mp3", .in_dj = true}, Copy{.path = "/m/b.mp3", .playcount = 9}},
        {"a playlist beats plays", Copy{.path = "/m/a.mp3", .playlists = {"Set"}}, Copy{.path = "/m/b.mp3", .playcount = 9}},
        {"more plays", Copy{.path = "/m/a.mp3", .playcount = 2}, Copy{.path = "/m/b.mp3", .playcount = 1}},
        {"lossless for suspects", Copy{.path = "/m/a.wav", .quality = 100000}, Copy{.path = "/m/b.mp3", .quality = 320}, true},
        {"outside Downloads", Copy{.path = "/m/x.mp3", .mtime = 9}, Copy{.path = dl + "/x.mp3", .mtime = 1}},
        {"below Downloads counts", Copy{.path = "/m/x.mp3", .mtime = 9}, Copy{.path = dl + "/Deep/x.mp3", .mtime = 1}},
        {"Downloads2 is another folder", Copy{.path = dl + "2/x.mp3", .mtime = 1}, Copy{.path = "/m/x.mp3", .mtime = 9}},
        {"directly in the chosen folder", Copy{.path = "/d/Music/New/x.mp3", .mtime = 9}, Copy{.path = "/d/Music/x.mp3", .mtime = 1},
         false, library::path_key("/d/Music")},
        {"no copy mark, even when newer", Copy{.path = "/m/Song.mp3", .mtime = 9}, Copy{.path = "/m/Song (1).mp3", .mtime = 1}},
        {"older", Copy{.path = "/m/a.mp3", .mtime = 1}, Copy{.path = "/m/b.mp3", .mtime = 2}},
        {"shorter path", Copy{.path = "/m/a.mp3"}, Copy{.path = "/m/aa.mp3"}},
    };
    for (const Case& k : cases) EXPECT_TRUE(better(k.keep, k.other, k.quality, k.chosen)) << k.why;
    // Quality does not count between exact copies.
    EXPECT_EQ(_keep_order(Copy{.path = "/m/a.mp3", .quality = 320}, downloads, false),
              _keep_order(Copy{.path = "/m/b.mp3", .quality = 128}, downloads, false));
}

TEST_F(RecordsTest, DownloadAndChosenFolders) {
    install_telegram_dirs([] { return QStringList{"/d/הורדות/DJ Sorvane", "/h/Downloads/DJ Sorvane"}; });
    EXPECT_EQ(_download_dirs().size(), edition::TELEGRAM ? 3 : 1);
    install_telegram_dirs({});
    EXPECT_EQ(_download_dirs().size(), 1);

    EXPECT_EQ(_chosen_dir(*lib), "");  // no settings yet
    Settings settings(in_tmp("settings.json"));
    lib->settings = &settings;
    EXPECT_EQ(_chosen_dir(*lib), "");
    settings.set("tg_download_dir", "/d/Music//./Sub/../");
    EXPECT_EQ(_chosen_dir(*lib), edition::TELEGRAM ? library::path_key("/d/Music") : QString());
    lib->settings = nullptr;
}

}  // namespace
}  // namespace quarlo::test
