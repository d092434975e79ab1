/*
 * Checks how the set store creates, upgrades and replaces its database file, how it turns stored
 * rows and shipped pairs into the index that lookups use, and what it does with input it cannot
 * read. Tests prepare the files, open a store on them and then look at the index, the table or the
 * captured log. The order matters: a log capture has to start before the store is made, and rows
 * have to be written before the first successful load, whose result is kept.
 */
#include "djsets/djsets.h"
#include "util/sqlite.h"

#include "sets_fixture.h"
#include "support/temp_env.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace quarlo;
using namespace quarlo::djsets;
using quarlo::test::u8;

namespace {

class Store : public test::SetsFixture {
protected:
    QStringList columns() {
        sqlite::Db db(db_path);
        // Each result row describes one column of the table, with the column's name at position 1.
        auto st = db.prepare(QStringLiteral("PRAGMA table_info(videos)"));
        QStringList out;
        while (st.step()) out << st.text(1);
        return out;
    }
    QStringList texts(const SetRow& row) {
        QStringList out;
        for (const SetLine& l : row.lines) out << l.text;
        return out;
    }
};

// A row holds two positions in "songs", the weight and an id: [0, 1, 2, 7] means that the first
// song is followed by the second, with weight 2, from "#7". The id may be a number or text.
const QByteArray PAIRS = R"({"songs": ["Omer Adam - Shemesh", "Noa Kirel - Million Dollar", "Static - Tudo Bom"],
  "yt": [[0, 1, 2, 7], [1, 2, 1, "ab"]],
  "paste": [[2, 0, 5, 12]]})";

TEST_F(Store, ANewDataFolderGetsTheStoreFileWithItsColumns) {
    write_bundle(PAIRS);
    auto sets = store();
    EXPECT_TRUE(QFile::exists(db_path));
    EXPECT_EQ(columns(), (QStringList{"vid", "channel", "dj", "title", "published", "seconds", "tracks", "src", "fetched"}));
    const SetIndex index = sets->_load();
    // The two "yt" rows are left out by this store; BundledSets, tested at the end, takes both
    // lists.
    ASSERT_EQ(index->size(), 1u);  // only the shipped "paste" pairs
    EXPECT_EQ((*index)[0].dj, u8("#12"));
    EXPECT_EQ((*index)[0].weight, 5);
    // With no channels a synchronisation would drop every stored set, so the store does not offer one.
    EXPECT_FALSE(sets->can_sync());
    // With a key set, the refusal below cannot come from a missing key, only from the missing
    // channels.
    settings.set("yt_api_key", "key");
    EXPECT_FALSE(sets->sync_in_background(true));
    EXPECT_TRUE(store({{QStringLiteral("UC0123456789012345678901"), QStringLiteral("DJ")}})->can_sync());
}

TEST_F(Store, AnOldStoreGetsTheFetchedColumnOnce) {
    {
        // The inner block closes this connection before the store opens the file.
        sqlite::Db db(db_path);
        db.exec(QStringLiteral("CREATE TABLE videos (vid TEXT PRIMARY KEY, channel TEXT, dj TEXT, title TEXT, published TEXT, "
                               "seconds INTEGER, tracks TEXT, src TEXT)"));
        // Names no columns, so the values have to match the eight columns above, which lack
        // "fetched".
        db.exec(QStringLiteral("INSERT INTO videos VALUES ('v1', 'UC1', 'DJ', 'Set', '2024', 3600, '[\"A - B\"]', 'description')"));
    }
    clock = 1000.0;
    // The store is dropped at once: opening it is enough to add the column and to give rows
    // already there the clock's current time.
    store();
    auto fetched = [&] {
        sqlite::Db db(db_path);
        auto st = db.prepare(QStringLiteral("SELECT fetched FROM videos WHERE vid='v1'"));
        return st.step() ? st.real(0) : -1.0;
    };
    EXPECT_DOUBLE_EQ(fetched(), 1000.0);
    // A later time would show if the second opening filled the column again; the value has to stay
    // at 1000.
    clock = 2000.0;
    store();
    EXPECT_DOUBLE_EQ(fetched(), 1000.0);
}

TEST_F(Store, AFileThatIsNoStoreIsMovedAsideAndMadeAnew) {
    const QByteArray cases[] = {
        QByteArray("this is not a database, just some text that happens to be here.").repeated(4),
        QByteArray(),  // filled below: a database of another program with a table named videos
    };
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        // Each round starts with an empty folder. Otherwise the file moved aside in the first
        // round would be found again in the second, and the count of one would fail.
        QDir(data).removeRecursively();
        QDir().mkpath(data);
        if (i == 0) {
            write_file(db_path, cases[0]);
        } else {
            sqlite::Db db(db_path);
            // This file opens as a proper database and even has a table of the right name, so only
            // its columns tell that it is no set store.
            db.exec(QStringLiteral("CREATE TABLE videos (id INTEGER, name TEXT)"));
        }
        test::LogCapture log;
        auto sets = store();
        EXPECT_EQ(log.count(QStringLiteral("djsets store unusable"), QStringLiteral("WARNING")), 1);
        // The end of the new name is left open by a wildcard; the test relies on the beginning
        // alone.
        const QStringList aside = QDir(data).entryList({QStringLiteral("djsets.db.broken-*")});
        ASSERT_EQ(aside.size(), 1);
        if (i == 0) {
            QFile f(data + QLatin1Char('/') + aside[0]);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            EXPECT_EQ(f.readAll(), cases[0]);  // kept as it was
        }
        // Shows that the new store can be queried right away, not just that a file exists.
        EXPECT_TRUE(sets->stats().empty());
        EXPECT_EQ(columns().size(), 9);
    }
}

TEST_F(Store, AMissingFolderDoesNotStopTheProgram) {
    test::LogCapture log;
    // SQLite creates a missing file but no missing folder, so opening fails. The constructor logs
    // that and returns; the error reaches the caller only when the sets are loaded.
    IsraeliSets sets(data + QStringLiteral("/gone"), &settings, options());
    EXPECT_EQ(log.count(QStringLiteral("djsets store unavailable"), QStringLiteral("ERROR")), 1);
    EXPECT_THROW(sets._load(), sqlite::Error);
}

TEST_F(Store, TheIndexHoldsStoredSetsNewestFirstThenThePastePairs) {
    write_bundle(PAIRS);
    auto sets = store();
    // The middle line is a lone dash, which cleaning turns into an empty text. Keeping it as a
    // line means that One and Two do not become neighbours.
    add_set(u8("Old set"), u8("DJ1"), u8("2023-01-01T10:00:00Z"), {u8("A - One"), u8("\xE2\x80\x94"), u8("B - Two")});
    add_set(u8("No date"), u8("DJ3"), QString(), {u8("E - Five")});
    add_set(u8("New set"), u8("DJ2"), u8("2024-06-01T10:00:00Z"), {u8("0:00 C - Three"), u8("D &amp; F - Four")});
    // The newest video, but without tracks, so it gets no place in the index: three sets and one
    // pair make the four rows.
    add_set(u8("Short clip"), u8("DJ2"), u8("2025-01-01T10:00:00Z"), {});
    const SetIndex index = sets->_load();
    ASSERT_EQ(index->size(), 4u);
    EXPECT_EQ((*index)[0].title, u8("New set"));
    // The start time and the HTML escape are gone although they were stored, so the load cleans
    // the lines whatever the database holds.
    EXPECT_EQ(texts((*index)[0]), (QStringList{u8("C - Three"), u8("D & F - Four")}));  // cleaned again
    EXPECT_EQ((*index)[1].title, u8("Old set"));
    EXPECT_EQ(texts((*index)[1]), (QStringList{u8("A - One"), QString(), u8("B - Two")}));  // an empty line stays
    EXPECT_EQ((*index)[1].lines[0].artist, "");                                            // "A" has no consonant
    EXPECT_EQ((*index)[1].lines[0].title, "n");
    // A row without a date sorts behind all dated ones, but still ahead of the shipped pairs.
    EXPECT_EQ((*index)[2].title, u8("No date"));
    EXPECT_EQ((*index)[3].dj, u8("#12"));
    EXPECT_EQ(texts((*index)[3]), (QStringList{u8("Static - Tudo Bom"), u8("Omer Adam - Shemesh")}));
    EXPECT_EQ((*index)[3].lines[1].artist, "mr dm");
    EXPECT_EQ((*index)[3].lines[1].flat, "sms");

    // Built once: the next call neither reads the file nor builds again.
    QFile::remove(db_path);
    EXPECT_EQ(sets->_load(), index);
}

TEST_F(Store, StoredTracksThatAreNoListOfTextsFailTheLoadUntilMended) {
    auto sets = store();
    // Three ways to be wrong: no JSON at all, JSON that is not a list, and a list whose items are
    // not texts.
    for (const char* bad : {"not json", "{\"a\": 1}", "[1, 2]"}) {
        sqlite::Db db(db_path);
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO videos (vid, dj, title, published, tracks) VALUES ('v', 'DJ', 'S', '1', ?)"))
            .bind(1, QString::fromLatin1(bad))
            .run();
        // One such row makes the whole load throw instead of being skipped.
        EXPECT_ANY_THROW(sets->_load()) << bad;
    }
    // Has the vid "v" like the bad rows and so replaces the last of them. The load then works on
    // the same store, which shows that a failed load is not kept.
    add_set(u8("v"), u8("DJ"), u8("1"), {u8("A - B")});
    EXPECT_EQ(sets->_load()->size(), 1u);
}

TEST_F(Store, StatsCountVideosSetsAndTracklistsPerDj) {
    auto sets = store();
    add_video(u8("a"), u8("a"), u8("DJ1"), u8("1"), {u8("A - B")}, 720);
    // One second below the limit: a video counts as a set from 720 seconds on, so this one adds to
    // the videos only.
    add_video(u8("b"), u8("b"), u8("DJ1"), u8("2"), {}, 719);
    add_video(u8("c"), u8("c"), u8("DJ1"), u8("3"), {}, 5000);
    add_video(u8("d"), u8("d"), u8("DJ2"), u8("4"), {u8("A - B")}, 3600);
    const auto stats = sets->stats();
    ASSERT_EQ(stats.size(), 2u);
    // Three videos; a and c are long enough to be sets, and only a has a tracklist. A long video
    // without tracks still counts as a set.
    EXPECT_EQ(stats[0], (DjStats{u8("DJ1"), 3, 2, 1}));
    EXPECT_EQ(stats[1], (DjStats{u8("DJ2"), 1, 1, 1}));
}

TEST_F(Store, TracklistsAreStoredAsJsonWithHebrewUnescaped) {
    EXPECT_EQ(tracks_json({}), u8("[]"));
    EXPECT_EQ(tracks_json({u8("A - B"), u8("עומר \"אדם\" \\ x\ty")}),
              u8("[\"A - B\", \"עומר \\\"אדם\\\" \\\\ x\\ty\"]"));
    EXPECT_EQ(tracks_json({QString(QChar(0x01))}), u8("[\"\\u0001\"]"));
}

TEST_F(Store, TheShippedPairsAreUsedWholeOrNotAtAll) {
    struct Case {
        const char* name;
        QByteArray file;
    };
    // Two songs give the positions 0 and 1, so 2 is the first one past the end. A row needs
    // exactly four values, and numbers written as text are refused. The first case shows that a
    // byte-order mark alone is enough to reject otherwise good pairs.
    const Case cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF" + PAIRS},
        {"not JSON", "{songs"},
        {"no songs", R"({"yt": [], "paste": []})"},
        {"no paste list", R"({"songs": ["A - B", "C - D"], "yt": []})"},
        {"a position past the end", R"({"songs": ["A - B", "C - D"], "yt": [[0, 2, 1, 1]], "paste": []})"},
        {"a negative position", R"({"songs": ["A - B", "C - D"], "yt": [[-1, 0, 1, 1]], "paste": []})"},
        {"a row of three values", R"({"songs": ["A - B", "C - D"], "yt": [[0, 1, 1]], "paste": []})"},
        {"a row of five values", R"({"songs": ["A - B", "C - D"], "yt": [[0, 1, 1, 1, 1]], "paste": []})"},
        {"a count that is text", R"({"songs": ["A - B", "C - D"], "yt": [[0, 1, "2", 1]], "paste": []})"},
        {"a position that is text", R"({"songs": ["A - B", "C - D"], "yt": [["0", 1, 2, 1]], "paste": []})"},
        {"a song that is no text", R"({"songs": ["A - B", 5], "yt": [], "paste": []})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_bundle(c.file);
        test::LogCapture log;
        EXPECT_TRUE(bundled({u8("yt"), u8("paste")}, bundle).empty());
        // One error line for the file, even though two lists were asked for.
        EXPECT_EQ(log.count(QStringLiteral("bundled sets"), QStringLiteral("ERROR")), 1);
    }
}

// A build that ships no pairs says so once, when its store is made, and its lookups stay quiet.
TEST_F(Store, AMissingShippedPairsFileIsOneInfoLine) {
    QFile::remove(bundle);
    // Has to exist before the two stores, as the lines expected below are written while they are
    // made.
    test::LogCapture log;
    auto sets = store();
    BundledSets tester(options());
    EXPECT_TRUE(sets->_load()->empty());
    EXPECT_TRUE(tester._load()->empty());
    EXPECT_TRUE(bundled({u8("paste")}, bundle).empty());
    const QStringList lines = log.lines();
    // One line from each of the two stores; the two loads and the direct call to bundled() add
    // none.
    ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
    for (const QString& line : lines) {
        EXPECT_TRUE(line.contains(" INFO ")) << line.toStdString();
        EXPECT_TRUE(line.contains("no shipped song pairs")) << line.toStdString();
        EXPECT_FALSE(line.contains('\n')) << "no stack";
    }
}

TEST_F(Store, TheShippedPairsStoreHoldsBothListsInOrder) {
    write_bundle(PAIRS);
    BundledSets sets(options());
    EXPECT_FALSE(sets.can_sync());
    bool called = false;
    // Refuses at once: the callback is not called and the syncing flag stays off, so a caller
    // cannot wait for a report from this store.
    EXPECT_FALSE(sets.sync_in_background(true, [&](int, const QString&) { called = true; }));
    EXPECT_FALSE(called);
    EXPECT_FALSE(sets.syncing);

    const SetIndex index = sets._load();
    // Two rows from "yt", then the one from "paste", each in file order.
    ASSERT_EQ(index->size(), 3u);
    const struct {
        const char* dj;
        std::int64_t weight;
        const char* first;
        const char* second;
    } expected[] = {{"#7", 2, "Omer Adam - Shemesh", "Noa Kirel - Million Dollar"},
                    {"#ab", 1, "Noa Kirel - Million Dollar", "Static - Tudo Bom"},
                    {"#12", 5, "Static - Tudo Bom", "Omer Adam - Shemesh"}};
    for (int i = 0; i < 3; ++i) {
        const SetRow& row = (*index)[size_t(i)];
        // A shipped pair has no set title, which is why lookups list its "#" name among the DJs
        // but add nothing to the sets.
        EXPECT_EQ(row.title, QString());
        EXPECT_EQ(row.dj, u8(expected[i].dj));
        EXPECT_EQ(row.weight, expected[i].weight);
        EXPECT_EQ(texts(row), (QStringList{u8(expected[i].first), u8(expected[i].second)}));
    }
    EXPECT_FALSE(QFile::exists(db_path));  // no file of its own
    EXPECT_EQ(sets._load(), index);
}

}  // namespace
