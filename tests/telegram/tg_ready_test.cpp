// The prepared names of the Telegram songs: kept between runs, checked against a fresh
// preparation, and started afresh whenever anything is wrong with them.
#include "tg_fixture.h"

#include "telegram/tg_ready.h"
#include "util/sqlite.h"

#include <QCryptographicHash>

using namespace quarlo;
using namespace quarlo::test;

namespace {

// Calls tg_ready::load directly on two databases: the source's own, which add() fills with songs,
// and the one at ready_path, where the prepared names are saved. The source is made only for its
// database, with no login or sync.
class TgReady : public TgTest {
protected:
    void SetUp() override {
        TgTest::SetUp();
        make();
        // Only the path is set here. The file appears with the first load that has something to
        // save, which NoGroupsOpensNothing relies on.
        ready_path = QDir(data()).filePath(QStringLiteral("telegram_ready.db"));
    }
    void add(std::int64_t chat, std::int64_t msg, const QString& name, const QString& title, const QString& performer,
             std::optional<double> date) {
        auto con = src->_db();
        // A second add() with the same chat and message overwrites the row, which is how a test
        // changes a song.
        sqlite::Statement st(*con, QStringLiteral("INSERT OR REPLACE INTO tg_files VALUES (?,?,?,?,?,?,?,?)"));
        st.bind_all(chat, msg, name, title, performer, std::int64_t(0), std::int64_t(1000), nullptr);
        // The date is column 8 and was bound as null just above, so a song without a date keeps
        // the null.
        if (date) st.bind(8, *date);
        st.run();
    }
    std::vector<TrackPtr> load(const tg_ready::Chats& chats = {{G1, QStringLiteral("Group One")}}) {
        // Nothing is carried over between calls except the two files, so a second call in a test
        // stands for a later run of the program.
        return tg_ready::load(src->db_path, ready_path, chats);
    }
    sqlite::Value saved(const QString& sql) {
        // The connection lives only for this call, so the file is closed again before a test
        // hashes, damages or removes it.
        sqlite::Db db(ready_path);
        sqlite::Statement st(db, sql);
        return st.step() ? st.value(0) : sqlite::Value{};
    }
    QByteArray digest() {
        QFile f(ready_path);
        f.open(QIODevice::ReadOnly);
        return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
    }
    // Puts the prepared fields of each song into one line of text, so that comparing two lists
    // checks order and content at once. junk_tags and name_key are dereferenced without a check,
    // so load() must have filled them in.
    static std::vector<QString> values(const std::vector<TrackPtr>& list) {
        std::vector<QString> out;
        for (const TrackPtr& t : list)
            out.push_back(QStringLiteral("%1|%2|%3|%4|%5|%6|%7|%8|%9")
                              .arg(t->tg_post().chat)
                              .arg(t->tg_post().msg)
                              .arg(t->display, t->hay)
                              .arg(t->regular)
                              .arg(t->quality)
                              .arg(*t->junk_tags)
                              .arg(*t->name_key)
                              .arg(t->tg_post().date.value_or(-1)));
        return out;
    }
    QString ready_path;
};

TEST_F(TgReady, NoGroupsOpensNothing) {
    EXPECT_TRUE(load({}).empty());
    EXPECT_FALSE(QFile::exists(ready_path));
}

TEST_F(TgReady, FirstRunPreparesEverySongAndLaterRunsTakeTheSavedValues) {
    add(G1, 1, QStringLiteral("first.mp3"), QString(), QString(), 100.0);
    add(G1, 2, QStringLiteral("x.mp3"), QStringLiteral("Title"), QStringLiteral("Artist"), 300.0);
    add(G1, 3, QStringLiteral("שיר.mp3"), QStringLiteral("אהבה"), QString(), 200.0);
    LogCapture log;
    const auto first = load();
    EXPECT_EQ(log.count(QStringLiteral("telegram names are prepared again")), 1);
    ASSERT_EQ(first.size(), 3u);
    EXPECT_EQ(first[0]->tg_post().msg, 2);  // newest first
    EXPECT_EQ(first[0]->display, QStringLiteral("Artist - Title"));
    EXPECT_EQ(first[0]->tg_post().group, QStringLiteral("Group One"));
    EXPECT_EQ(std::get<QString>(saved(QStringLiteral("SELECT v FROM info WHERE k = 'rules'"))), QStringLiteral("1"));
    EXPECT_EQ(std::get<std::int64_t>(saved(QStringLiteral("SELECT count(*) FROM ready"))), 3);
    // The source text is file name, title and performer with a separator between them. An empty
    // title and performer still leave both separators, hence the two blanks at the end.
    EXPECT_EQ(std::get<QString>(saved(QStringLiteral("SELECT src FROM ready WHERE msg_id = 1"))), QStringLiteral("first.mp3  "));

    // Taken before the second load, so that a rewrite of the file would show even if its rows came
    // out the same.
    const QByteArray before = digest();
    LogCapture again;
    const auto second = load();
    EXPECT_EQ(again.count(QStringLiteral("telegram names are prepared again")), 0);
    EXPECT_EQ(values(second), values(first));
    EXPECT_EQ(digest(), before);  // nothing had to be prepared, so nothing was written
}

TEST_F(TgReady, OtherRulesADamagedFileOrAnUnwritableOneArePreparedAgain) {
    add(G1, 1, QStringLiteral("a.mp3"), QStringLiteral("A"), QString(), 1.0);
    // The reference for the three cases below: whatever is wrong with the saved file, the caller
    // must get this same list.
    const auto fresh = values(load());
    {
        sqlite::Db db(ready_path);
        // Makes the saved rules '0' where load expects '1'. The block closes the connection before
        // load opens the file.
        db.exec(QStringLiteral("UPDATE info SET v = '0'"));
    }
    LogCapture rules;
    EXPECT_EQ(values(load()), fresh);
    EXPECT_EQ(rules.count(QStringLiteral("telegram names are prepared again")), 1);
    EXPECT_EQ(std::get<QString>(saved(QStringLiteral("SELECT v FROM info WHERE k = 'rules'"))), QStringLiteral("1"));

    QFile::remove(ready_path);
    {
        QFile f(ready_path);
        f.open(QIODevice::WriteOnly);
        // 4096 bytes of 'x' have no SQLite header, so the file cannot be read as a database. load
        // then logs that as well as the new preparation, and leaves a working file with the one
        // song in it.
        f.write(QByteArray(4096, 'x'));
    }
    LogCapture damaged;
    EXPECT_EQ(values(load()), fresh);
    EXPECT_EQ(damaged.count(QStringLiteral("telegram saved names not used: ")), 1);
    EXPECT_EQ(damaged.count(QStringLiteral("telegram names are prepared again")), 1);
    EXPECT_EQ(std::get<std::int64_t>(saved(QStringLiteral("SELECT count(*) FROM ready"))), 1);

    QFile::remove(ready_path);
    QDir().mkpath(ready_path + QStringLiteral("/x"));  // a folder in the file's place cannot be replaced
    LogCapture unwritable;
    // Saving is the only thing lost: the names are prepared in memory and returned all the same.
    EXPECT_EQ(values(load()), fresh);
    EXPECT_EQ(unwritable.count(QStringLiteral("telegram saved names not written: ")), 1);
}

TEST_F(TgReady, ChangedSongsAreReplacedAndSongsOfDroppedGroupsRemoved) {
    add(G1, 1, QStringLiteral("a.mp3"), QStringLiteral("Old"), QString(), 1.0);
    add(G2, 5, QStringLiteral("b.mp3"), QStringLiteral("B"), QString(), 2.0);
    add(G2, 6, QStringLiteral("c.mp3"), QStringLiteral("C"), QString(), 3.0);
    // Saves three names, one of G1 and two of G2, for the next load to compare with.
    load({{G1, QStringLiteral("One")}, {G2, QStringLiteral("Two")}});
    add(G1, 1, QStringLiteral("a.mp3"), QStringLiteral("New"), QString(), 1.0);
    LogCapture log;
    // Asks for G1 alone. Song 1 has a new title and is prepared again, while messages 5 and 6
    // belong to a group no longer asked for. Those two make up the count in the log; the replaced
    // song is not part of it.
    const auto list = load();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->display, QStringLiteral("New"));
    EXPECT_EQ(std::get<QString>(saved(QStringLiteral("SELECT src FROM ready WHERE msg_id = 1"))), QStringLiteral("a.mp3 New "));
    EXPECT_EQ(log.count(QStringLiteral("telegram saved names: 2 old ones removed")), 1);
}

TEST_F(TgReady, EqualDatesKeepTheirOrderUndatedSongsComeLastAndEqualTextsAreShared) {
    add(G1, 1, QStringLiteral("same.mp3"), QString(), QString(), 50.0);
    add(G1, 2, QStringLiteral("undated.mp3"), QString(), QString(), std::nullopt);
    add(G1, 3, QStringLiteral("b.mp3"), QString(), QString(), 50.0);
    add(G2, 9, QStringLiteral("same.mp3"), QString(), QString(), 60.0);
    const auto list = load({{G1, QStringLiteral("One")}, {G2, QStringLiteral("Two")}});
    ASSERT_EQ(list.size(), 4u);
    // Dates run from new to old: 60 is message 9, the two songs of 50 follow as 1 and 3, and
    // undated message 2 ends the list with its date read as 0.
    EXPECT_EQ(list[0]->tg_post().msg, 9);
    EXPECT_EQ(list[1]->tg_post().msg, 1);
    EXPECT_EQ(list[2]->tg_post().msg, 3);
    EXPECT_EQ(list[3]->tg_post().msg, 2);
    EXPECT_EQ(list[3]->tg_post().date, 0.0);
    // Compares addresses, not texts: equal names from different groups must share one buffer,
    // which keeps a long list small in memory.
    EXPECT_EQ(list[0]->path.constData(), list[1]->path.constData());
    EXPECT_EQ(list[0]->hay.constData(), list[1]->hay.constData());
}

TEST_F(TgReady, ReadingRowByRowGivesTheSameListAsOneJsonStep) {
    // Mixes the gaps: multiples of 3 have no title, even numbers no performer, multiples of 7 no
    // date. The dates take just 11 values, so many songs tie and the order among equals is tested
    // too. Song 22, for example, has a title, no performer and the date 1000.
    for (int i = 1; i <= 130; ++i)
        add(G1, i, QStringLiteral("song %1 רמיקס.mp3").arg(i), i % 3 ? QStringLiteral("Title %1").arg(i) : QString(),
            i % 2 ? QStringLiteral("אמן") : QString(), i % 7 ? std::optional<double>(1000.0 + i % 11) : std::nullopt);
    // This load also saves the names, so the next one reads them back instead of preparing them.
    const auto json = values(load());
    tg_ready::_set_json_functions(false);
    LogCapture log;
    const auto rows = values(load());
    // The switch is global to the process, so it is put back before the checks, ready for other
    // tests.
    tg_ready::_set_json_functions(true);
    EXPECT_EQ(rows, json);
    EXPECT_GE(log.count(QStringLiteral("list read row by row: ")), 2);  // the sample and the pieces
    EXPECT_EQ(log.count(QStringLiteral("telegram names are prepared again")), 0);
}

}  // namespace
