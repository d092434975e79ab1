// A song's tags as read here, the names taken from its file name, and the questions asked about
// a song from outside.
#include "hebrew/names.h"
#include "hebrew/registry.h"
#include "hebrew_fixture.h"

namespace quarlo::hebtag {
namespace {

using namespace test::audio;

// Appends a chunk to a RIFF file and corrects its RIFF size.
void append_chunk(const QString& path, const QByteArray& chunk) {
    QByteArray all = read_file(path) + chunk;
    const quint32 size = quint32(all.size() - 8);
    for (int i = 0; i < 4; ++i) all[4 + i] = char((size >> (8 * i)) & 0xFF);
    write_file(path, all);
}

QByteArray z(const QString& s) { return s.toUtf8() + '\0'; }

TEST(FileNames, NamesAndReference) {
    struct Case {
        const char* file;
        const char* artist;
        const char* title;
    };
    const Case cases[] = {
        {"C:/Music/03 - זמרים - שלום עולם.mp3", "זמרים", "שלום עולם"},
        {"זמרים - שלום עולם - רמיקס.wav", "זמרים", "שלום עולם - רמיקס"},
        {"/m/[abc] - שלום עולם.mp3", "", "שלום עולם"},
        {"שלום.mp3", "", "שלום"},
        {"2024 - שלום.mp3", "2024", "שלום"},
        {"C:\\Music\\12) Band - Song.flac", "Band", "Song"},
        {"  7_ שלום  .mp3", "", "שלום"},
    };
    for (const Case& c : cases) {
        const auto [artist, title] = from_filename(QString::fromUtf8(c.file));
        EXPECT_EQ(artist, QString::fromUtf8(c.artist)) << c.file;
        EXPECT_EQ(title, QString::fromUtf8(c.title)) << c.file;
    }
    EXPECT_EQ(_ref(QStringLiteral("01. שלום עולם.mp3")), QStringLiteral("שלום עולם"));
    EXPECT_EQ(_ref(QStringLiteral("7_ שלום.flac")), QStringLiteral("שלום"));
    // Backwards Hebrew in the name is repaired first.
    EXPECT_EQ(_ref(QStringLiteral("םלוע םולש.mp3")), QStringLiteral("שלום עולם"));
}

using Names = test::HebrewTest;

TEST_F(Names, WavTakesOnlyEmptyFieldsFromItsInfoList) {
    const QString p = song(QStringLiteral("song.wav"));
    write_wav_sound(p, 400);
    tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("ID3 title")}}}, 3);
    append_chunk(p, info_list({{"INAM", z(QStringLiteral("INFO title"))}, {"IART", z(QStringLiteral("זמר"))},
                               {"IPRD", z(QStringLiteral("אלבום"))}}));
    EXPECT_EQ(_read(p), (TagMap{QStringLiteral("ID3 title"), QStringLiteral("זמר"), QStringLiteral("אלבום")}));
    // The type comes from `ext` when given: a download still named ".part" is a WAV.
    const QString part = song(QStringLiteral("song.wav.part"));
    ASSERT_TRUE(QFile::copy(p, part));
    EXPECT_EQ(_read(part, QStringLiteral(".wav")).artist, QStringLiteral("זמר"));
    EXPECT_EQ(_read(part).artist, QString());
    // All three in the ID3 chunk: the INFO list is not consulted. An MP3 never is.
    tag_id3(p, {{QStringLiteral("TPE1"), {QStringLiteral("A")}}, {QStringLiteral("TALB"), {QStringLiteral("B")}}}, 3);
    append_chunk(p, info_list({{"IART", z(QStringLiteral("other"))}}));
    EXPECT_EQ(_read(p), (TagMap{QStringLiteral("ID3 title"), QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(Names, QuestionAndState) {
    auto mp3 = [&](const QString& name, const std::vector<std::pair<QString, QStringList>>& frames) {
        const QString p = song(name);
        write_mp3(p);
        if (!frames.empty()) tag_id3(p, frames, 3);
        return p;
    };
    const QString hebrew_name = mp3(QStringLiteral("שלום עולם.mp3"), {});
    const QString one_hebrew = mp3(QStringLiteral("song.mp3"), {{QStringLiteral("TIT2"), {QStringLiteral("Title")}},
                                                                {QStringLiteral("TPE1"), {QStringLiteral("זמרים")}}});
    const QString latin = mp3(QStringLiteral("latin.mp3"), {{QStringLiteral("TIT2"), {QStringLiteral("Title")}}});
    const QString reversed = mp3(QStringLiteral("זמרים - שלום עולם.mp3"),
                                 {{QStringLiteral("TIT2"), {QStringLiteral("םלוע םולש")}},
                                  {QStringLiteral("TPE1"), {QStringLiteral("םירמז")}}});
    const QString mixed = mp3(QStringLiteral("זמרים - שלום עולם (2).mp3"),
                              {{QStringLiteral("TIT2"), {QStringLiteral("םלוע םולש")}},
                               {QStringLiteral("TPE1"), {QStringLiteral("זמרים")}}});

    EXPECT_TRUE(needs_question(hebrew_name));
    EXPECT_TRUE(needs_question(one_hebrew));
    EXPECT_FALSE(needs_question(latin));
    EXPECT_TRUE(needs_question(song(QStringLiteral("שיר שאיננו.mp3"))));  // the name alone decides

    EXPECT_EQ(state(latin), std::nullopt);
    EXPECT_EQ(state(hebrew_name), TagForm::Normal);
    EXPECT_EQ(state(one_hebrew), TagForm::Normal);
    EXPECT_EQ(state(reversed), TagForm::Reversed);
    EXPECT_EQ(state(mixed), TagForm::Normal);
    // A registered song stays reversed whatever its tags hold now.
    _set_registry(latin, TagMap{QStringLiteral("Title"), {}, {}});
    EXPECT_EQ(state(latin), TagForm::Reversed);
}

}  // namespace
}  // namespace quarlo::hebtag
