// The Telegram search list in memory: loaded in the background, grown by a sync's rows without a
// rebuild, dropped when no DJ program runs, and read without a lock.
#include "tg_fixture.h"

#include "util/sqlite.h"

#include <atomic>
#include <thread>

using namespace quarlo;
using namespace quarlo::test;

namespace {

class List : public TgTest {
protected:
    void SetUp() override {
        TgTest::SetUp();
        own_key();
        make();
        src->set_chats({{G1, QStringLiteral("One")}, {G2, QStringLiteral("Two")}});
    }
    void index(std::int64_t chat, std::int64_t msg, double date) {
        auto con = src->_db();
        sqlite::Statement st(*con, QStringLiteral("INSERT OR REPLACE INTO tg_files VALUES (?,?,?,?,?,?,?,?)"));
        st.bind_all(chat, msg, QStringLiteral("song %1.mp3").arg(msg), QString(), QString(), std::int64_t(0), std::int64_t(9), date);
        st.run();
    }
    void load_now() {
        src->load();
        ASSERT_TRUE(wait_until([this] { return src->in_memory(); }));
    }
    static TgRow row(std::int64_t chat, std::int64_t msg, double date) {
        return TgRow{chat, msg, QStringLiteral("new %1.mp3").arg(msg), {}, {}, 0, 0, date};
    }
    std::vector<std::int64_t> msgs() {
        std::vector<std::int64_t> out;
        for (const TrackPtr& t : *src->tracks()) out.push_back(t->tg_post().msg);
        return out;
    }
};

TEST_F(List, LoadBuildsOnceInTheBackgroundAndUnloadGivesTheListBack) {
    index(G1, 1, 10);
    index(G2, 2, 20);
    index(G3, 3, 30);  // not a chosen group
    EXPECT_TRUE(src->unload());  // nothing in memory: nothing to drop
    EXPECT_EQ(rec->changed, 0);

    LogCapture log;
    src->load();
    src->load();
    ASSERT_TRUE(wait_until([this] { return src->in_memory(); }));
    src->load();
    wait_until([] { return false; }, 50);
    EXPECT_EQ(log.count(QStringLiteral("telegram list ready: 2 files in ")), 1);
    EXPECT_EQ(msgs(), (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(src->tracks()->front()->tg_post().group, QStringLiteral("Two"));

    const std::int64_t gen = src->snapshot()->generation;
    src->downloading.insert({G1, 1});
    EXPECT_FALSE(src->unload());
    src->downloading.erase({G1, 1});
    const int changed = rec->changed;
    EXPECT_TRUE(src->unload());
    EXPECT_FALSE(src->in_memory());
    EXPECT_TRUE(src->tracks()->empty());
    EXPECT_EQ(src->snapshot()->generation, gen + 1);
    EXPECT_EQ(log.count(QStringLiteral("telegram list out of memory (2 files), DJ software closed")), 1);
    wait_until([&] { return rec->changed > changed; });
    EXPECT_EQ(rec->changed, changed + 1);
}

TEST_F(List, AFailedBuildStillEndsLoadingAndTheNextLoadBuildsAgain) {
    {
        auto con = src->_db();
        con->exec(QStringLiteral("DROP TABLE tg_files"));
        con->exec(QStringLiteral("CREATE TABLE tg_files (other TEXT)"));  // a foreign file
    }
    LogCapture log;
    load_now();
    EXPECT_EQ(log.count(QStringLiteral("telegram list"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(wait_until([this] { return rec->changed > 0 && !src->loading; }));
    {
        auto con = src->_db();
        con->exec(QStringLiteral("DROP TABLE tg_files"));
    }
    index(G1, 5, 1);
    src->load();
    ASSERT_TRUE(wait_until([this] { return src->in_memory() && !src->tracks()->empty(); }));
    EXPECT_EQ(msgs(), std::vector<std::int64_t>{5});
}

// The search window asks for the list as it opens; a build that is stuck on the index file must
// not hold the window up.
TEST_F(List, ALoadDuringABuildReturnsAtOnce) {
    index(G1, 1, 10);
    std::atomic<bool> held{false}, released{false};
    std::thread blocker([&] {
        sqlite::Db con(src->db_path);
        con.exec(QStringLiteral("BEGIN EXCLUSIVE"));
        held = true;
        QThread::msleep(3000);
        released = true;
        con.exec(QStringLiteral("ROLLBACK"));
    });
    while (!held) QThread::msleep(1);
    src->load();
    QThread::msleep(300);  // the build is waiting on the file now, holding the list's lock
    src->load();
    EXPECT_FALSE(released);  // returned while the file was still held
    blocker.join();
    ASSERT_TRUE(wait_until([this] { return src->in_memory() && !src->loading; }));
    EXPECT_EQ(msgs(), std::vector<std::int64_t>{1});
}

TEST_F(List, AddedRowsMergeByDateKeepOldOnesFirstAndLeaveReadersTheirList) {
    index(G1, 1, 100);
    index(G1, 2, 50);
    load_now();
    const auto before = src->tracks();
    const std::int64_t gen = src->snapshot()->generation;

    EXPECT_EQ(src->_add_rows({row(G1, 1, 100), row(G1, 2, 50)}), 0);  // already there
    EXPECT_EQ(src->snapshot()->generation, gen);

    EXPECT_EQ(src->_add_rows({row(G1, 10, 50), row(G3, 11, 60), row(G2, 12, 200), row(G1, 13, 50), row(G1, 14, 0)}), 4);
    EXPECT_EQ(msgs(), (std::vector<std::int64_t>{12, 1, 2, 10, 13, 14}));
    EXPECT_EQ(src->snapshot()->generation, gen + 1);
    EXPECT_EQ(before->size(), 2u);  // the old list is whole
    const TrackPtr added = src->tracks()->front();
    EXPECT_EQ(added->tg_post().group, QStringLiteral("Two"));
    EXPECT_EQ(added->display, QStringLiteral("new 12"));
    EXPECT_EQ(added->source, QStringLiteral("telegram"));
}

}  // namespace
