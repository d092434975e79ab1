// The registry and queue files: their exact text, what damaged or foreign files read as, and
// that a failed save keeps the old file.
#include "hebrew/errors.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "hebrew_fixture.h"

namespace quarlo::hebtag {
namespace {

using Store = test::HebrewTest;

TEST_F(Store, GoldenTextOfBothFiles) {
    const QString a = song(QStringLiteral("A.mp3")), b = song(QStringLiteral("b.wav"));
    _set_registry(a, TagMap{QStringLiteral("ריש"), QStringLiteral("\"x\"\n\\"), QString()});
    _set_registry(b, TagMap{QStringLiteral("t"), {}, {}});
    // Keys hold backslashes, which JSON escapes.
    const QString ka = _key(a).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    const QString kb = _key(b).replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    EXPECT_EQ(text(_reg_path()), QStringLiteral("{\r\n\"%1\": [\r\n\"ריש\",\r\n\"\\\"x\\\"\\n\\\\\",\r\n\"\"\r\n],\r\n"
                                                "\"%2\": [\r\n\"t\",\r\n\"\",\r\n\"\"\r\n]\r\n}")
                                     .arg(ka, kb));
    // A changed member keeps its place; a removed one goes.
    _set_registry(a, TagMap{QStringLiteral("x"), {}, {}});
    EXPECT_LT(text(_reg_path()).indexOf(ka), text(_reg_path()).indexOf(kb));
    _set_registry(a, std::nullopt);
    _set_registry(b, std::nullopt);
    EXPECT_EQ(bytes(_reg_path()), QByteArray("{}"));

    queue_for_traktor(a, {QStringLiteral("שיר"), QStringLiteral("זמר"), {}});
    EXPECT_EQ(text(_pending_path()),
              QStringLiteral("{\r\n\"%1\": {\r\n\"path\": \"%2\",\r\n\"title\": \"שיר\",\r\n\"artist\": \"זמר\",\r\n"
                             "\"album\": \"\"\r\n}\r\n}")
                  .arg(ka, a));
    EXPECT_EQ(pending_count(), 1);
    queue_for_traktor(a, {QStringLiteral("x"), {}, {}});  // a later entry for the song replaces it
    EXPECT_EQ(pending_count(), 1);
    EXPECT_EQ(_load_queue().find(_key(a))->title, QStringLiteral("x"));
    EXPECT_FALSE(QFile::exists(_pending_path() + QStringLiteral(".tmp")));
}

TEST_F(Store, DamagedForeignAndOlderFiles) {
    ASSERT_TRUE(QDir().mkpath(_data(QString())));
    struct Case {
        QByteArray content;
        qsizetype entries;
    };
    const Case cases[] = {
        {"{not json", 0},
        {"\xFF\xFE{}", 0},
        {"42", 0},
        {"\"text\"", 0},
        {"null", 0},
        // The older layout: an array of path keys (twice the same key counts once).
        {"[\"c:\\\\music\\\\a.mp3\", \"c:\\\\music\\\\b.mp3\", \"c:\\\\music\\\\a.mp3\", 7]", 2},
        {"{\"k\": [\"a\", \"b\", \"c\"], \"old\": null}", 2},
    };
    for (const Case& c : cases) {
        test::audio::write_file(_reg_path(), c.content);
        test::audio::write_file(_pending_path(), c.content);
        _reset_registry_cache();
        EXPECT_EQ(qsizetype(_registry()->size()), c.entries) << c.content.constData();
        EXPECT_EQ(pending_count(), c.content.startsWith('{') && c.entries ? 2 : 0) << c.content.constData();
    }
    // After an older file, every entry is null and the next save writes the object form.
    test::audio::write_file(_reg_path(), "[\"c:\\\\music\\\\a.mp3\", \"c:\\\\music\\\\b.mp3\"]");
    _reset_registry_cache();
    EXPECT_TRUE(was_reversed(QStringLiteral("C:/Music/A.mp3")));
    EXPECT_EQ(display_tag(QStringLiteral("C:/Music/B.mp3"), QStringLiteral("םולש")), QStringLiteral("שלום"));
    _set_registry(song(QStringLiteral("new.mp3")), TagMap{QStringLiteral("t"), {}, {}});
    EXPECT_TRUE(text(_reg_path()).startsWith(QStringLiteral("{\r\n\"c:\\\\music\\\\a.mp3\": null,\r\n\"c:\\\\music\\\\b.mp3\": null,\r\n\"")));
}

TEST_F(Store, LoadJsonGivesTheFallbackObjectItself) {
    const Json fallback = {{"x", 1}};
    EXPECT_EQ(_load_json(song(QStringLiteral("none.json")), fallback), fallback);
    // _data creates nothing; _save_json creates the folders it needs.
    const QString deep = _data(QStringLiteral("a/b/c.json"));
    EXPECT_FALSE(QDir(_data(QStringLiteral("a"))).exists());
    _save_json(deep, Json::array({1, "ש", nullptr, true, Json::object(), Json::array()}));
    EXPECT_EQ(text(deep), QStringLiteral("[\r\n1,\r\n\"ש\",\r\nnull,\r\ntrue,\r\n{},\r\n[]\r\n]"));
    EXPECT_EQ(_load_json(deep, nullptr)[1], "ש");
}

TEST_F(Store, FailedSaveKeepsTheFileAndTheChangeInMemory) {
    const QString a = song(QStringLiteral("a.mp3")), b = song(QStringLiteral("b.mp3"));
    _set_registry(a, TagMap{QStringLiteral("t"), {}, {}});
    const QByteArray before = bytes(_reg_path());
    // A folder where the temporary file must go makes the save fail.
    ASSERT_TRUE(QDir().mkpath(_reg_path() + QStringLiteral(".tmp")));
    EXPECT_THROW(_set_registry(b, TagMap{QStringLiteral("u"), {}, {}}), FileError);
    EXPECT_EQ(bytes(_reg_path()), before);
    EXPECT_TRUE(was_reversed(b));
}

}  // namespace
}  // namespace quarlo::hebtag
