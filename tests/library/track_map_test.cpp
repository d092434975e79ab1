// A collection's map finds each record by the path key of the record's own path, keeps the
// order its file gave, and holds no key of its own.
#include "library/track_map.h"

#include <gtest/gtest.h>
#include <vector>

namespace quarlo::library {
namespace {

CollectionPtr song(const QString& path, const QString& title = {}) {
    return std::make_shared<const CollectionTrack>(CollectionTrack{.path = path, .title = title});
}

void put(TrackMap& m, const CollectionPtr& t) { m.insert_or_assign(path_key(t->path), t); }

TEST(TrackMap, FindsEachRecordByItsPathKeyInAnySpelling) {
    // Plain text, a letter whose lower case path_key_into leaves to QString's full rules (İ),
    // one outside the basic plane, Hebrew, and two paths whose keys differ only by a separator.
    const std::vector<QString> paths = {
        "C:/Music/Song.mp3", QString::fromUtf8("C:/Music/İstanbul.mp3"), QString::fromUtf8("C:/Music/𐐀 deseret.mp3"),
        QString::fromUtf8("C:/מוזיקה/שיר.mp3"), "C:/Music/a b.mp3", "C:/Music/a/b.mp3"};
    TrackMap m;
    for (const QString& p : paths) put(m, song(p));
    ASSERT_EQ(m.size(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        const QString& p = paths[i];
        SCOPED_TRACE(p.toStdString());
        EXPECT_EQ(m.place(path_key(p)), std::ptrdiff_t(i));
        EXPECT_EQ(m.place(path_key(p.toUpper())), std::ptrdiff_t(i));
        ASSERT_NE(m.find(path_key(QString(p).replace('/', '\\'))), nullptr);
        EXPECT_EQ((*m.find(path_key(p)))->path, p);
        EXPECT_EQ(m.key_at(i), path_key(p));
    }
    EXPECT_FALSE(m.contains(path_key("C:/Music/Song.flac")));
    EXPECT_FALSE(m.contains(QString()));
    EXPECT_FALSE(TrackMap().contains(path_key("C:/Music/Song.mp3")));
}

TEST(TrackMap, AKnownKeyIsReplacedInItsPlaceAndAnErasedOneLeavesTheOthersFindable) {
    TrackMap m;
    // Past the first growth of the table, so that erasing lays every record out again.
    for (int i = 0; i < 40; ++i) put(m, song(QStringLiteral("C:/Music/%1.mp3").arg(i)));
    put(m, song("c:/music/7.MP3", "again"));
    ASSERT_EQ(m.size(), 40u);
    EXPECT_EQ(m.value_at(7)->title, "again");
    EXPECT_EQ(m.value_at(7)->path, "c:/music/7.MP3");

    EXPECT_TRUE(m.erase(path_key("C:/Music/3.mp3")));
    EXPECT_FALSE(m.erase(path_key("C:/Music/3.mp3")));
    ASSERT_EQ(m.size(), 39u);
    for (int i = 0; i < 40; ++i) {
        const std::ptrdiff_t want = i == 3 ? -1 : i < 3 ? i : i - 1;
        EXPECT_EQ(m.place(path_key(QStringLiteral("C:/Music/%1.mp3").arg(i))), want) << i;
    }

    std::vector<QString> walked;
    for (const auto& [key, record] : m) {
        EXPECT_EQ(key, path_key(record->path));
        walked.push_back(record->path);
    }
    ASSERT_EQ(walked.size(), 39u);
    EXPECT_EQ(walked[3], "C:/Music/4.mp3");
}

}  // namespace
}  // namespace quarlo::library
