// The index and its synchronisation against a scripted account: which posts are taken, the
// passes and batches, depth changes, and how failures reach the user.
#include "tg_fixture.h"

#include "telegram/consent.h"
#include "util/sqlite.h"

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

class Sync : public TgTest {
protected:
    std::int64_t state(std::int64_t chat) {
        auto con = src->_db();
        sqlite::Statement st(*con, QStringLiteral("SELECT max_id FROM tg_state WHERE chat_id = ?"));
        st.bind(1, chat);
        return st.step() ? st.integer(0) : -1;
    }
    double reach(std::int64_t chat) {
        auto con = src->_db();
        sqlite::Statement st(*con, QStringLiteral("SELECT backfilled_to FROM tg_backfill WHERE chat_id = ?"));
        st.bind(1, chat);
        return st.step() ? st.real(0) : -1;
    }
    std::int64_t rows(std::int64_t chat) { return src->coverage()[chat].first; }
    static FakeTdJson::Post doc(std::int64_t id, double date, const QString& name, const QString& mime) {
        FakeTdJson::Post p = audio(id, date, name);
        p.kind = QStringLiteral("document");
        p.mime = mime;
        return p;
    }
};

// What a post becomes in the index: its name, or nothing.
TEST_F(Sync, WhichPostsAreTakenAndUnderWhichName) {
    struct Case {
        const char* kind;
        const char* name;
        const char* mime;
        const char* title;
        const char* performer;
        const char* want;  // nullptr: not indexed
    };
    const Case cases[] = {
        {"document", "Song.MP3", "application/octet-stream", "", "", "Song.MP3"},
        {"document", "notes.pdf", "application/pdf", "", "", nullptr},
        {"audio", "", "audio/mpeg", "B", "A", "A - B.mp3"},
        {"audio", "", "audio/mpeg", "Only Title", "", "Only Title.mp3"},
        {"audio", "", "audio/x-custom", "", "", "telegram_4711.mp3"},
        {"audio", "track.bin", "audio/mpeg", "", "", "track.bin"},
        {"document", "", "audio/flac", "", "Performer only", "telegram_4711.flac"},
        {"text", "", "", "hello", "", nullptr},
    };
    for (const Case& c : cases) {
        FakeTdJson::Post p = audio(4711, 1000, QString::fromUtf8(c.name), QString::fromUtf8(c.title), QString::fromUtf8(c.performer));
        p.kind = QString::fromLatin1(c.kind);
        p.mime = QString::fromLatin1(c.mime);
        p.file_id = 1;
        const Json message = td->message(G1, p);
        const auto row = TelegramSource::_row_of(G1, message);
        if (!c.want) {
            EXPECT_FALSE(row.has_value()) << c.name << " " << c.mime;
            continue;
        }
        ASSERT_TRUE(row.has_value()) << c.name << " " << c.mime;
        EXPECT_EQ(row->name, QString::fromUtf8(c.want));
        EXPECT_EQ(row->msg, 4711);
        EXPECT_EQ(row->date, 1000.0);
    }
}

TEST_F(Sync, FirstSyncIndexesBackToTheCutoffAndLaterOnesOnlyWhatIsNew) {
    ready();
    td->post(G1, audio(10, days_ago(10), QStringLiteral("new.mp3")));
    td->post(G1, audio(9, days_ago(100), QStringLiteral("older.mp3")));
    td->post(G1, doc(8, days_ago(200), QStringLiteral("notes.pdf"), QStringLiteral("application/pdf")));
    td->post(G1, doc(7, days_ago(300), QStringLiteral("Song.MP3"), QStringLiteral("application/octet-stream")));
    td->post(G1, audio(6, days_ago(2000), QStringLiteral("too old.mp3")));
    sync_now();
    EXPECT_EQ(names(), (std::vector<QString>{"new.mp3", "older.mp3", "Song.MP3"}));
    EXPECT_EQ(state(G1), 10);
    EXPECT_NEAR(reach(G1), days_ago(1095), 60);
    EXPECT_TRUE(rec->failed.empty());
    EXPECT_GE(rec->changed, 2);

    td->post(G1, audio(11, days_ago(1), QStringLiteral("newest.mp3")));
    const int searches = td->requests(QStringLiteral("searchChatMessages"));
    sync_now();
    EXPECT_EQ(names().front(), QStringLiteral("newest.mp3"));
    EXPECT_EQ(state(G1), 11);
    for (const auto& r : td->requests_of(QStringLiteral("searchChatMessages"))) EXPECT_EQ(r.value("from_message_id", -1), 0);
    EXPECT_EQ(td->requests(QStringLiteral("searchChatMessages")), searches + 2);  // one page per filter
}

// Whatever the client library hands out, a text that is not what it should be is dropped and the
// work goes on.
TEST_F(Sync, MalformedAnswersOfTheLibraryAreDroppedAndTheSyncGoesOn) {
    ready();
    td->post(G1, audio(1, days_ago(3), QStringLiteral("one.mp3")));
    sync_now();  // the client is up now, as client 1
    LogCapture log;
    for (const char* text : {"not json at all", "[1,2,3]", "{\"@client_id\":1,\"@type\":5}",
                             "{\"@client_id\":\"one\",\"@type\":\"ok\"}", "{\"@client_id\":1,\"@extra\":\"abc\",\"@type\":\"ok\"}",
                             "{\"@client_id\":1,\"@type\":\"updateFile\",\"file\":{\"id\":\"seven\"}}",
                             "{\"@client_id\":1,\"@type\":\"updateNewChat\",\"chat\":{\"id\":\"x\"}}",
                             "{\"@client_id\":1,\"@type\":\"updateAuthorizationState\",\"authorization_state\":7}"})
        td->push_raw(QByteArray(text));
    // Nested past any answer of the library: refused where it is read, like the server's replies.
    td->push_raw("{\"@client_id\":1,\"@type\":\"updateOption\",\"value\":" + QByteArray(100000, '[') +
                 QByteArray(100000, ']') + "}");
    td->post(G1, audio(2, days_ago(1), QStringLiteral("two.mp3")));
    sync_now();
    EXPECT_EQ(names(), (std::vector<QString>{"two.mp3", "one.mp3"}));
    EXPECT_TRUE(rec->failed.empty());
    EXPECT_EQ(log.count(QStringLiteral("telegram: a malformed answer of the library was ignored")), 3);
    EXPECT_EQ(log.count(QStringLiteral("telegram: an answer of the library could not be read")), 3);
}

TEST_F(Sync, ADeeperDepthBackfillsAndAShallowerOneTrimsAtOnce) {
    ready();
    settings->set("tg_days_back", 365);
    for (int i = 1; i <= 6; ++i) td->post(G1, audio(100 - i, days_ago(i * 200 - 100), QStringLiteral("s%1.mp3").arg(i)));
    sync_now();
    EXPECT_EQ(rows(G1), 2);  // 100 and 300 days
    EXPECT_EQ(src->depth(G1), 365);

    LogCapture log;
    src->set_depth(G1, 1095);  // not shallower: a sync starts and reaches back
    ASSERT_TRUE(wait_until([this] { return !src->syncing; }, 30000));
    EXPECT_EQ(log.count(QStringLiteral("telegram backfill to ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("telegram depth of %1: 365 -> 1095 days").arg(G1)), 1);
    EXPECT_EQ(rows(G1), 5);
    EXPECT_NEAR(reach(G1), days_ago(1095), 60);

    src->load();
    ASSERT_TRUE(wait_until([this] { return src->in_memory(); }));
    const int searches = td->requests(QStringLiteral("searchChatMessages"));
    const int changed = rec->changed;
    src->set_depth(G1, 365);
    EXPECT_EQ(rows(G1), 2);
    EXPECT_NEAR(reach(G1), days_ago(365), 60);
    EXPECT_EQ(src->tracks()->size(), 2u);
    EXPECT_FALSE(src->syncing);
    wait_until([] { return false; }, 100);
    EXPECT_EQ(td->requests(QStringLiteral("searchChatMessages")), searches);
    EXPECT_GT(rec->changed, changed);

    settings->set("tg_days_back", 0);
    EXPECT_EQ(src->depth(G2), 365);  // an empty global depth is one year, not everything
    src->set_depth(G2, 0);
    EXPECT_EQ(src->depth(G2), 0);
}

// Quitting while a sync waits for Telegram: the client closes under the sync, whose request then
// fails with the closing instead of waiting for an answer that never comes or reaching a freed
// client.
TEST_F(Sync, ASyncWaitingForAnAnswerEndsWhenTheSourceCloses) {
    ready();
    td->post(G1, audio(1, days_ago(3), QStringLiteral("one.mp3")));
    td->never_answer(QStringLiteral("searchChatMessages"));
    LogCapture log;
    src->sync(false);
    ASSERT_TRUE(wait_until([this] { return td->requests(QStringLiteral("searchChatMessages")) >= 1; }));
    src.reset();
    // The waiting request ended with the closing (the group's failure is logged); nothing of the
    // sync runs after the source is gone.
    EXPECT_EQ(log.count(QStringLiteral("telegram sync of Group One")), 1);
}

TEST_F(Sync, RowsGoInBatchesAndAShallowerDepthSetDuringASyncIsRespected) {
    ready();
    for (int i = 1; i <= 1200; ++i) td->post(G1, audio(i, days_ago(1 + i * 0.5), QStringLiteral("song %1.mp3").arg(i)));
    td->delay(QStringLiteral("searchChatMessages"), 30);
    src->sync(false);
    // While the pages come, the DJ trims the group to one year: 1 + i / 2 days reaches 365 at i = 728.
    ASSERT_TRUE(wait_until([this] { return td->requests(QStringLiteral("searchChatMessages")) >= 2; }));
    src->set_depth(G1, 365);
    ASSERT_TRUE(wait_until([this] { return !src->syncing; }, 60000));
    auto con = src->_db();
    sqlite::Statement oldest(*con, QStringLiteral("SELECT min(date), count(*) FROM tg_files WHERE chat_id = ?"));
    oldest.bind(1, G1);
    ASSERT_TRUE(oldest.step());
    EXPECT_GE(oldest.real(0), days_ago(365) - 60);
    EXPECT_NEAR(double(oldest.integer(1)), 728, 2);
    EXPECT_GE(reach(G1), days_ago(365) - 60);
}

TEST_F(Sync, AFailingGroupLeavesTheOthersIndexedAndIsNamedToTheUser) {
    ready({{G1, QStringLiteral("One")}, {G2, QStringLiteral("Gone")}, {G3, QStringLiteral("Three")}});
    src->set_chats({{G1, QStringLiteral("One")}, {-5, QStringLiteral("Gone")}, {G3, QStringLiteral("Three")}});
    td->post(G1, audio(1, days_ago(1), QStringLiteral("a.mp3")));
    td->post(G3, audio(1, days_ago(2), QStringLiteral("c.mp3")));
    LogCapture log;
    sync_now();
    EXPECT_EQ(names(), (std::vector<QString>{"a.mp3", "c.mp3"}));
    ASSERT_TRUE(wait_until([this] { return !rec->failed.empty(); }));
    EXPECT_EQ(rec->failed, std::vector<QString>{QStringLiteral("סנכרון טלגרם נכשל בקבוצה: Gone")});
    EXPECT_TRUE(rec->not_done.empty()) << "a failed synchronisation is no failed download";
    EXPECT_EQ(log.count(QStringLiteral("telegram sync of Gone"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(state(-5), -1);
}

TEST_F(Sync, QuietFailuresAreShownOncePerSessionAndRequestedOnesAlways) {
    own_key();
    td->refuse_api_id(12345);
    make();
    src->set_chats({{G1, QStringLiteral("One")}});
    LogCapture log;
    sync_now(true);
    sync_now(true);
    ASSERT_TRUE(wait_until([this] { return !rec->failed.empty(); }));
    wait_until([] { return false; }, 100);
    EXPECT_EQ(rec->failed, std::vector<QString>{QStringLiteral("סנכרון טלגרם נכשל: API_ID_INVALID")});
    EXPECT_EQ(log.count(QStringLiteral("telegram sync failed again (not shown): ")), 1);
    EXPECT_EQ(settings->value("tg_bad_apps"), Settings::Json::array());  // the own identity is never marked
    sync_now(false);
    ASSERT_TRUE(wait_until([this] { return rec->failed.size() == 2; }));
}

TEST_F(Sync, NothingRunsWhenNotLoggedInNotConfiguredOrTermsNotAccepted) {
    own_key();
    make();
    src->sync();
    EXPECT_FALSE(src->syncing);  // no group chosen
    src->set_chats({{G1, QStringLiteral("One")}});
    src->tester = true;
    src->sync();
    EXPECT_FALSE(src->syncing);  // tester profile without the terms
    consent::record(*settings);
    LogCapture log;
    sync_now();
    EXPECT_EQ(log.count(QStringLiteral("telegram: not logged in"), QStringLiteral("WARNING")), 1);
    EXPECT_TRUE(rec->failed.empty());
    EXPECT_TRUE(src->in_memory());  // a sync first loads the list
}

TEST_F(Sync, ASyncWaitsForRunningDownloads) {
    ready();
    td->post(G1, audio(1, days_ago(1), QStringLiteral("a.mp3")));
    src->downloading.insert({G1, 99});
    src->sync();
    wait_until([] { return false; }, 600);
    EXPECT_TRUE(src->syncing);
    src->downloading.erase({G1, 99});
    ASSERT_TRUE(wait_until([this] { return !src->syncing; }));
    EXPECT_EQ(names(), std::vector<QString>{QStringLiteral("a.mp3")});
}

}  // namespace
