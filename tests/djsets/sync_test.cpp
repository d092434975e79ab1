/*
 * Runs the channel synchronisation against a fake video service and checks what it leaves behind:
 * rows in the database, requests at the service, log lines and the stored time of the last
 * completed run. A test fills the fake with channels and videos, builds a store aimed at it with
 * sync_store, then calls sync() directly or sync_in_background() followed by wait_idle(). Where a
 * fault is needed, set_answer installs a handler that replies to chosen requests and returns
 * nullopt to let the fake answer normally. The helpers read and write the database through
 * connections of their own, so they see what was committed and not what the store holds in memory.
 * The fixture's clock drives both the weekly schedule and the age of rows, and tests move it
 * forward instead of waiting.
 */
#include "djsets/djsets.h"
#include "util/http.h"
#include "util/log.h"
#include "util/sqlite.h"

#include "fake_youtube.h"
#include "sets_fixture.h"
#include "support/temp_env.h"

#include <QFile>
#include <chrono>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <thread>

using namespace quarlo;
using namespace quarlo::djsets;
using quarlo::test::FakeVideo;
using quarlo::test::HttpReply;
using quarlo::test::Query;
using quarlo::test::u8;

namespace {

const QString KEY = QStringLiteral("AIzaSy-secret-key-123");
// The Hebrew name takes non-ASCII text through the stored rows and the log messages that are
// compared below.
const Channel ONE{QStringLiteral("UC1"), u8("DJ אחד")};
const Channel TWO{QStringLiteral("UC2"), u8("DJ Two")};
const Channel THREE{QStringLiteral("UC3"), u8("DJ Three")};

// A description or comment with n track lines (and some chatter around them).
QString tracklist(int n, const QString& tag = QStringLiteral("x")) {
    // The '@' here and "instagram" in the last line make both lines junk to the parser, so neither
    // can become a track or extend the run.
    QStringList lines{QStringLiteral("New set! Bookings: @someone")};
    // Each arg() fills the lowest marker still left, wherever it occurs, so the minute, the index
    // and the tag must come in this order. With i = 2 the line is "6:00 Artist 2 - Song 2 x". The
    // tag lets a test tell which of several lists was stored.
    for (int i = 0; i < n; ++i) lines << QStringLiteral("%1:00 Artist %2 - Song %2 %3").arg(i * 3).arg(i).arg(tag);
    lines << QStringLiteral("instagram.com/someone");
    return lines.join(QLatin1Char('\n'));
}

// Pads the index to three digits, so ids("a", 120) runs from a000 to a119 and ids keep one length
// up to 1000 entries.
QStringList ids(const QString& prefix, int n) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("%1%2").arg(prefix).arg(i, 3, 10, QLatin1Char('0'));
    return out;
}

// One row of the videos table without its id, which is the key of the map that rows() returns. The
// tracks stay the raw stored JSON text, so tests compare the exact serialised form.
struct Row {
    QString channel, dj, title, published;
    std::int64_t seconds;
    QString tracks, src;
    double fetched;
};

HttpReply status(int code, const QByteArray& body = "{}") { return HttpReply{code, {}, body}; }

// Builds an error in the service's own JSON shape. The reason matters as much as the code: a 403
// for disabled comments and a 403 for an exhausted quota are told apart by it alone.
HttpReply youtube_error(int code, const char* reason) {
    return status(code, QByteArray(R"({"error": {"code": )") + QByteArray::number(code) +
                            R"(, "message": "...", "errors": [{"domain": "youtube.x", "reason": ")" + reason + R"("}]}})");
}

// Shared set-up for the synchronisation tests. Stores point at the fixture's settings and talk to
// its fake service, so they live as locals of the test body and are destroyed before the fixture.
class Sync : public test::SetsFixture {
protected:
    test::FakeYouTube yt;

    void SetUp() override {
        // With an empty bundle, the sizes and rows a test counts come from the synchronised store
        // alone.
        write_bundle(R"({"songs": [], "yt": [], "paste": []})");
        settings.set("yt_api_key", KEY.toStdString());
    }
    // Builds a store on the fixture's database that sends its requests to the fake. A test that
    // wants a time-out passes a limit shorter than the delay of the fake's reply; the default of
    // 20 s is far above the delays used here.
    std::unique_ptr<IsraeliSets> sync_store(std::vector<Channel> channels, int timeout_ms = 20000) {
        auto o = options(std::move(channels));
        o.api = yt.api();
        o.timeout = std::chrono::milliseconds(timeout_ms);
        return std::make_unique<IsraeliSets>(data, &settings, o);
    }
    // Videos id0..id(n-1) on the service, each a set with a description tracklist.
    void add_videos(const QStringList& list, const QString& duration = QStringLiteral("PT1H")) {
        // The fields are title, publication time, duration, description and comments. Using the id
        // as the tag makes each video's tracklist different.
        for (const QString& id : list) yt.set_video(id, FakeVideo{QStringLiteral("Set ") + id, {}, duration, tracklist(6, id), {}});
    }
    // The SELECT order has to match the field order of Row: column 0 becomes the map key and
    // columns 1 to 8 fill the struct from left to right.
    std::map<QString, Row> rows() {
        sqlite::Db db(db_path);
        auto st = db.prepare(QStringLiteral("SELECT vid, channel, dj, title, published, seconds, tracks, src, fetched FROM videos"));
        std::map<QString, Row> out;
        while (st.step())
            out[st.text(0)] = Row{st.text(1), st.text(2), st.text(3), st.text(4), st.integer(5), st.text(6), st.text(7), st.real(8)};
        return out;
    }
    // Gives nullopt when no synchronisation has completed, which tests use to show that a failed
    // run left no mark.
    std::optional<QString> synced() {
        sqlite::Db db(db_path);
        auto st = db.prepare(QStringLiteral("SELECT v FROM meta WHERE k='synced'"));
        return st.step() ? std::optional(st.text(0)) : std::nullopt;
    }
    // Takes raw text and not a number, so a test can also store a value that cannot be read as a
    // time.
    void set_synced(const QString& v) {
        sqlite::Db db(db_path);
        db.prepare(QStringLiteral("INSERT OR REPLACE INTO meta VALUES ('synced', ?)")).bind(1, v).run();
    }
    // Waits for the background worker by polling, at most 3000 times 10 ms, or about 30 s. A
    // failed ASSERT here returns from this helper but does not stop the calling test, which goes
    // on to its own checks.
    static void wait_idle(const IsraeliSets& sets) {
        for (int i = 0; i < 3000 && sets.syncing; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_FALSE(sets.syncing);
    }
};

TEST(IsoSeconds, ReadsDaysHoursMinutesAndSeconds) {
    // Units add up: P1DT1S is 86400 + 1 and PT2H3S is 7200 + 3. Forms outside days, hours, minutes
    // and whole seconds, such as weeks, fractions or a missing P, give 0, and a length of 0 keeps
    // a video from counting as a set.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"PT12M", 720}, {"PT11M59S", 719}, {"PT1H30M", 5400}, {"P0D", 0}, {"P1W", 0},
        {"P1DT1S", 86401}, {"PT1.5S", 0}, {"", 0}, {"T1H", 0}, {"PT2H3S", 7203},
    };
    for (const auto& [text, secs] : cases) EXPECT_EQ(_iso_seconds(u8(text)), secs) << text;
    EXPECT_GT(_iso_seconds(u8("PT99999999999999999999999H")), 0);  // saturates instead of overflowing
}

TEST_F(Sync, DueAfterMoreThanSevenDays) {
    auto sets = sync_store({ONE});
    EXPECT_TRUE(sets->needs_sync());  // never synchronised
    // The mark is written as seconds with six decimals, the format a completed run stores. The
    // limit is strict: 604800 s of age is not yet due, and the half second added below makes it
    // so.
    set_synced(QString::number(clock - 7 * 86400.0, 'f', 6));
    EXPECT_FALSE(sets->needs_sync());  // exactly seven days
    clock = clock + 0.5;
    EXPECT_TRUE(sets->needs_sync());
    // An unreadable mark is an error for a direct caller instead of counting as due or not due.
    set_synced(QStringLiteral("yesterday"));
    EXPECT_THROW(sets->needs_sync(), std::runtime_error);
    test::LogCapture log;
    EXPECT_FALSE(sets->sync_from_timer());  // the timers' call logs it instead
    EXPECT_EQ(log.count(u8("il sets sync"), u8("ERROR")), 1);
    EXPECT_FALSE(BundledSets(options()).sync_from_timer());
}

TEST_F(Sync, StartsOnlyWhenDueWithAKeyAndNoneRunning) {
    yt.add_channel(ONE.id, {});
    auto sets = sync_store({ONE});
    test::LogCapture log;
    int calls = 0;
    auto done = [&](int, const QString&) { ++calls; };

    settings.set("yt_api_key", "");
    EXPECT_FALSE(sets->sync_in_background(false, done));
    // Forcing skips the check of the date but not the need for a key.
    EXPECT_FALSE(sets->sync_in_background(true, done));
    settings.set("yt_api_key", KEY.toStdString());

    // A slow service keeps the first worker running while the second call comes.
    yt.set_answer([](const QString&, const Query&) -> std::optional<HttpReply> {
        // The reply applies to each request and comes after 400 ms. It holds no items, so the run
        // stores nothing, yet it completes and sets the mark.
        return HttpReply{200, {}, R"({"items": []})", 400};
    });
    EXPECT_TRUE(sets->sync_in_background(false, done));
    EXPECT_TRUE(sets->syncing);
    // Force does not start a second worker beside a running one either, and the refused call must
    // not invoke its callback, as the count of 1 below shows.
    EXPECT_FALSE(sets->sync_in_background(true, done));
    wait_idle(*sets);
    // Checked straight after the wait, so the callback has to be finished before syncing turns
    // false.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(synced().has_value());

    EXPECT_FALSE(sets->sync_in_background(false, done));  // not due any more
    EXPECT_TRUE(sets->sync_in_background(true, done));    // forced
    wait_idle(*sets);
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(log.count(QString(), QStringLiteral("ERROR")), 0);
}

TEST_F(Sync, AFirstSyncReadsEveryUploadAndStoresSetsAndTheRest) {
    const QStringList many = ids(QStringLiteral("a"), 120);
    add_videos(many);
    // 12 minutes, or 720 s, is the shortest length that counts as a set. The title also carries
    // HTML entities, which must be decoded before it is stored.
    yt.set_video(many[0], FakeVideo{u8("Set &amp; more &#39;24 \xF0\x9F\x94\xA5"), u8("2024-06-01T20:00:00Z"), u8("PT12M"),
                                    tracklist(7, u8("שיר")), {}});
    // One second below the limit. Both the description and the comment hold a full tracklist, so
    // an empty result can come from the length alone.
    yt.set_video(many[1], FakeVideo{u8("Clip"), u8("2024-06-02T20:00:00Z"), u8("PT11M59S"), tracklist(7), {tracklist(9)}});
    yt.set_video(many[2], FakeVideo{u8("No length"), {}, {}, tracklist(7), {}});
    // The description has no tracklist, so the comments are read and the longest list among them
    // is taken.
    yt.set_video(many[3], FakeVideo{u8("Chat"), {}, u8("PT1H"), u8("thanks!"), {tracklist(7), tracklist(9, u8("b")), u8("nice")}});
    yt.set_video(many[4], FakeVideo{u8("Tie"), {}, u8("PT1H"), {}, {tracklist(9, u8("first")), tracklist(9, u8("second"))}});
    yt.set_video(many[5], FakeVideo{u8("Nothing"), {}, u8("PT1H"), {}, {u8("great set")}});
    yt.remove_video(many[6]);  // private: no row
    yt.add_channel(ONE.id, many);
    yt.add_channel(TWO.id, {});
    auto sets = sync_store({ONE, TWO});
    test::LogCapture log;

    // Of 120 uploads one is private, leaving 119. Videos 1 and 2 are too short or have no length
    // and video 5 has no list anywhere, which leaves 116. Videos 3 and 4 count through their
    // comments.
    EXPECT_EQ(sets->sync(), 116);  // sets with a tracklist among 119 returned videos
    EXPECT_EQ(yt.count(u8("/playlistItems")), 4);  // 50 + 50 + 20, and the empty list of channel two
    // Details are requested for up to 50 ids at a time, in upload order, so 120 ids make requests
    // of 50, 50 and 20.
    const auto videos = yt.video_requests();
    ASSERT_EQ(videos.size(), 3u);
    EXPECT_EQ(videos[0], many.mid(0, 50));
    EXPECT_EQ(videos[1], many.mid(50, 50));
    EXPECT_EQ(videos[2], many.mid(100, 20));
    // These are videos 3, 4 and 5. Videos 1 and 2 have no comments read because they are no sets,
    // and the others already have a list from the description.
    EXPECT_EQ(yt.count(u8("/commentThreads")), 3);  // only sets without a description tracklist

    const auto stored = rows();
    EXPECT_EQ(stored.size(), 119u);
    const Row& first = stored.at(many[0]);
    EXPECT_EQ(first.title, u8("Set & more '24 \xF0\x9F\x94\xA5"));
    EXPECT_EQ(first.channel, ONE.id);
    EXPECT_EQ(first.dj, ONE.dj);
    EXPECT_EQ(first.seconds, 720);
    EXPECT_EQ(first.src, u8("description"));
    EXPECT_EQ(first.published, u8("2024-06-01T20:00:00Z"));
    EXPECT_TRUE(first.tracks.startsWith(u8("[\"Artist 0 - Song 0 שיר\", \"Artist 1 - Song 1 שיר\", ")));
    EXPECT_DOUBLE_EQ(first.fetched, clock);
    EXPECT_EQ(stored.at(many[1]).tracks, u8("[]"));  // 719 s: no set, no comment read
    EXPECT_EQ(stored.at(many[1]).src, QString());
    EXPECT_EQ(stored.at(many[2]).seconds, 0);
    EXPECT_EQ(stored.at(many[2]).tracks, u8("[]"));
    EXPECT_EQ(stored.at(many[3]).src, u8("comment"));
    EXPECT_TRUE(stored.at(many[3]).tracks.contains(u8("Song 8 b")));  // 9 lines beat 7
    EXPECT_TRUE(stored.at(many[4]).tracks.contains(u8("first")));     // on a tie the earlier comment
    EXPECT_EQ(stored.at(many[5]).tracks, u8("[]"));
    EXPECT_FALSE(stored.count(many[6]));

    EXPECT_EQ(synced(), QString::number(clock, 'f', 6));
    // The log counts listed uploads, so the private video is among these 120 although it gets no
    // row.
    EXPECT_EQ(log.count(u8("il sets: DJ אחד — 120 new videos"), u8("INFO")), 1);
    EXPECT_EQ(log.count(u8("il sets: DJ Two — 0 new videos"), u8("INFO")), 1);
}

TEST_F(Sync, ALaterSyncStopsAtThePageHoldingAStoredVideo) {
    const QStringList old_ids = ids(QStringLiteral("o"), 60);
    add_videos(old_ids);
    yt.add_channel(ONE.id, old_ids);
    auto sets = sync_store({ONE});
    sets->sync();
    const SetIndex before = sets->_load();
    EXPECT_EQ(before->size(), 60u);

    // With pages of 50, 49 new uploads leave one place on the first page for a video that is
    // already stored. That one is enough to stop the paging.
    const QStringList fresh = ids(QStringLiteral("n"), 49);
    add_videos(fresh);
    yt.upload(ONE.id, fresh);
    const int pages = yt.count(u8("/playlistItems"));
    // Eight days make a new run due but leave the 60 stored rows too young to be read again, so
    // the last details request holds the new ids alone.
    clock = clock + 8 * 86400.0;
    EXPECT_EQ(sets->sync(), 49);
    EXPECT_EQ(yt.count(u8("/playlistItems")), pages + 1);  // the first page held a stored video
    EXPECT_EQ(yt.video_requests().back(), fresh);
    // The completed synchronisation dropped the built list; the next lookup reads the store.
    const SetIndex after = sets->_load();
    EXPECT_NE(after, before);
    EXPECT_EQ(after->size(), 109u);
}

TEST_F(Sync, RequestsCarryTheirParametersFormEncodedWithTheKeyLast) {
    // Covers trimming and encoding at once: the outer spaces go, the inner space becomes '+', and
    // the real plus sign becomes %2B so that it cannot be read as a space.
    settings.set("yt_api_key", "  key with+plus  ");
    yt.add_channel(ONE.id, {u8("v1"), u8("v2")});
    // Only v1 exists on the service. Both ids are asked for in the details request, but comments
    // are requested for v1 alone.
    yt.set_video(u8("v1"), FakeVideo{u8("Set"), {}, u8("PT1H"), {}, {}});
    auto sets = sync_store({ONE});
    sets->sync();
    QStringList targets;
    for (const auto& r : yt.raw_requests()) {
        targets << r.target;
        EXPECT_EQ(r.method, u8("GET"));
        EXPECT_EQ(r.header(u8("user-agent")), u8("Quarlo/1.0"));
    }
    // The order is part of the check, since each step needs the one before: the channel gives the
    // playlist, the playlist gives the ids, the details show which videos are sets, and comments
    // come last.
    EXPECT_EQ(targets, (QStringList{
                           u8("/youtube/v3/channels?part=contentDetails&id=UC1&key=key+with%2Bplus"),
                           u8("/youtube/v3/playlistItems?part=contentDetails&playlistId=UU1&maxResults=50&key=key+with%2Bplus"),
                           u8("/youtube/v3/videos?part=snippet%2CcontentDetails&id=v1%2Cv2&key=key+with%2Bplus"),
                           u8("/youtube/v3/commentThreads?part=snippet&videoId=v1&maxResults=20&order=relevance&"
                              "textFormat=plainText&key=key+with%2Bplus"),
                       }));
}

// A failure while looking up the channel is logged as a warning and costs that channel only.
// Errors from the later playlist, details or comment requests end the whole run, as other tests
// below show.
TEST_F(Sync, AChannelThatFailsIsSkippedAndTheOthersRead) {
    add_videos({u8("v1")});
    yt.add_channel(TWO.id, {u8("v1")});
    yt.set_answer([](const QString& path, const Query& q) -> std::optional<HttpReply> {
        if (path == u8("/channels") && test::param(q, u8("id")) == THREE.id) return status(500);
        return std::nullopt;
    });
    auto sets = sync_store({ONE, TWO, THREE});  // the service knows no channel ONE
    test::LogCapture log;
    EXPECT_EQ(sets->sync(), 1);
    EXPECT_EQ(log.count(u8("il sets: channel DJ אחד (UC1) failed: "), u8("WARNING")), 1);
    EXPECT_EQ(log.count(u8("il sets: channel DJ Three (UC3) failed: quarlo::http::HttpError: HTTP 500"), u8("WARNING")), 1);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_TRUE(synced().has_value());

    // A key of white space passes the start but every channel fails; with nothing to read again
    // the synchronisation still completes.
    settings.set("yt_api_key", "   ");
    clock = clock + 8 * 86400.0;
    int got = -1;
    ASSERT_TRUE(sets->sync_in_background(false, [&](int n, const QString& error) {
        got = n;
        EXPECT_EQ(error, QString());
    }));
    wait_idle(*sets);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(log.count(u8("il sets: channel DJ Two (UC2) failed: std::runtime_error: no YouTube key")), 1);
    // The mark moves forward even though each channel failed, so the next unforced run is a week
    // away.
    EXPECT_EQ(synced(), QString::number(clock, 'f', 6));
}

TEST_F(Sync, ATimeOutOnTheThirdChannelKeepsTheFirstTwo) {
    for (const Channel& c : {ONE, TWO, THREE}) {
        add_videos({c.id + u8("-v")});
        yt.add_channel(c.id, {c.id + u8("-v")});
    }
    yt.set_answer([](const QString& path, const Query& q) -> std::optional<HttpReply> {
        // The fake holds this reply for 1500 ms against the store's limit of 300 ms, and only for
        // the third channel's playlist.
        if (path == u8("/playlistItems") && test::param(q, u8("playlistId")) == u8("UU3")) return HttpReply{200, {}, "{}", 1500};
        return std::nullopt;
    });
    auto sets = sync_store({ONE, TWO, THREE}, 300);
    // Loaded before the run so that there is a built list whose survival can be checked
    // afterwards.
    const SetIndex before = sets->_load();
    int got = -1;
    QString error;
    test::LogCapture log;
    ASSERT_TRUE(sets->sync_in_background(false, [&](int n, const QString& e) {
        got = n;
        error = e;
    }));
    wait_idle(*sets);
    // A failed run reports 0 although two videos were committed; the error text is what tells the
    // caller it failed.
    EXPECT_EQ(got, 0);
    EXPECT_TRUE(error.contains(u8("/playlistItems"))) << error.toStdString();
    EXPECT_FALSE(error.contains(KEY));
    EXPECT_EQ(log.count(u8("il sets sync"), u8("ERROR")), 1);
    const auto stored = rows();
    // Each channel is committed on its own, so an error in the third does not undo the first two.
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_TRUE(stored.count(u8("UC1-v")) && stored.count(u8("UC2-v")));
    EXPECT_FALSE(synced().has_value());
    EXPECT_EQ(sets->_load(), before);  // lookups keep what they had

    // An empty handler puts the fake back to its normal answers.
    yt.set_answer({});
    auto again = sync_store({ONE, TWO, THREE});  // waits for the service to finish its slow answer
    EXPECT_TRUE(again->sync_in_background());     // still due: the next call starts again
    wait_idle(*again);
    EXPECT_EQ(rows().size(), 3u);
}

TEST_F(Sync, OnlyDisabledOrMissingCommentsCountAsNoTracklist) {
    // The descriptions are empty and each video has a comment that would parse as a tracklist, so
    // an empty stored list can only come from the error reply.
    for (const char* id : {"off", "gone", "quota"}) yt.set_video(u8(id), FakeVideo{u8(id), {}, u8("PT1H"), {}, {tracklist(8)}});
    yt.add_channel(ONE.id, {u8("off"), u8("gone")});
    yt.add_channel(TWO.id, {u8("quota")});
    yt.set_answer([](const QString& path, const Query& q) -> std::optional<HttpReply> {
        if (path != u8("/commentThreads")) return std::nullopt;
        const QString vid = test::param(q, u8("videoId"));
        if (vid == u8("off")) return youtube_error(403, "commentsDisabled");
        if (vid == u8("gone")) return youtube_error(404, "videoNotFound");
        return youtube_error(403, "quotaExceeded");
    });
    auto sets = sync_store({ONE, TWO});
    // EXPECT_THROW checks the type but does not hand over the exception. The inner catch inspects
    // it and rethrows it with a bare throw so that the outer check still sees it.
    EXPECT_THROW(
        {
            try {
                sets->sync();
            } catch (const http::HttpError& e) {
                EXPECT_EQ(e.status, 403);
                EXPECT_FALSE(QString::fromUtf8(e.what()).contains(KEY));
                throw;
            }
        },
        http::HttpError);
    const auto stored = rows();
    EXPECT_EQ(stored.size(), 2u);  // channel one committed, nothing of the quota channel
    // "No comments to read" is a final answer, so the row is stored with an empty list and not
    // left out.
    EXPECT_EQ(stored.at(u8("off")).tracks, u8("[]"));
    EXPECT_EQ(stored.at(u8("gone")).tracks, u8("[]"));
    EXPECT_FALSE(synced().has_value());
}

TEST_F(Sync, TheRefreshRereadsOldRowsAndDropsWhatIsGone) {
    // 26 and 24 days lie on either side of the age at which a row is read again.
    const double old = clock - 26 * 86400.0;
    const double recent = clock - 24 * 86400.0;
    // 50 due rows of two channels in one batch: 30 of channel one (29 still there, one gone),
    // 20 of channel two; one recent row; two rows of a channel no longer read.
    const QStringList one = ids(QStringLiteral("p"), 30), two = ids(QStringLiteral("q"), 20);
    auto sets = sync_store({ONE, TWO});
    // add_video writes a row straight into the store, while add_videos below puts videos on the
    // fake service. The old title shows later whether a row was rewritten.
    for (const QString& id : one) add_video(id, u8("old title"), ONE.dj, u8("2020"), {u8("A - B")}, 3600, ONE.id, old);
    for (const QString& id : two) add_video(id, u8("old title"), TWO.dj, u8("2020"), {u8("A - B")}, 3600, TWO.id, old);
    add_video(u8("recent"), u8("kept"), ONE.dj, u8("2021"), {u8("A - B")}, 3600, ONE.id, recent);
    add_video(u8("x1"), u8("x"), u8("Gone DJ"), u8("2021"), {u8("A - B")}, 3600, u8("UC9"), old);
    add_video(u8("x2"), u8("x"), u8("Gone DJ"), u8("2021"), {u8("A - B")}, 3600, u8("UC9"), recent);
    // mid(1) leaves out p000, so the service no longer returns it and its stored row has to go.
    add_videos(one.mid(1) + two);
    yt.add_channel(ONE.id, {u8("recent")});
    yt.add_channel(TWO.id, {});
    test::LogCapture log;

    EXPECT_EQ(sets->sync(), 0);  // read again, not new
    const auto stored = rows();
    // 29 rows of channel one, 20 of channel two and the recent one. Both UC9 rows go whatever
    // their age, because that channel is not in the list.
    EXPECT_EQ(stored.size(), 50u);
    EXPECT_FALSE(stored.count(one[0]));
    EXPECT_FALSE(stored.count(u8("x1")) || stored.count(u8("x2")));
    EXPECT_EQ(stored.at(one[1]).title, u8("Set ") + one[1]);
    EXPECT_DOUBLE_EQ(stored.at(one[1]).fetched, clock);
    EXPECT_EQ(stored.at(two[0]).channel, TWO.id);
    EXPECT_EQ(stored.at(u8("recent")).title, u8("kept"));
    // The 50 ids would fit one request, but they are asked for channel by channel, 30 and then 20.
    const auto videos = yt.video_requests();
    ASSERT_EQ(videos.size(), 2u);
    EXPECT_EQ(videos[0], one);
    EXPECT_EQ(videos[1], two);
    // This 50 counts the rows that were due, including the one dropped; it matches the number of
    // rows left only by coincidence.
    EXPECT_EQ(log.count(u8("il sets: refreshed 50 stored videos"), u8("INFO")), 1);
}

TEST_F(Sync, AFailedReadAgainNeverEmptiesAStoredTracklist) {
    auto sets = sync_store({ONE});
    // At 30 days the row is due. Its new description has no list, so the outcome depends on the
    // comment request, which fails below.
    add_video(u8("v"), u8("Set"), ONE.dj, u8("2020"), {u8("A - B"), u8("C - D")}, 3600, ONE.id, clock - 30 * 86400.0);
    yt.set_video(u8("v"), FakeVideo{u8("Set"), {}, u8("PT1H"), u8("no list here"), {tracklist(6)}});
    yt.add_channel(ONE.id, {u8("v")});
    yt.set_answer([](const QString& path, const Query&) -> std::optional<HttpReply> {
        if (path == u8("/commentThreads")) return youtube_error(429, "rateLimitExceeded");
        return std::nullopt;
    });
    // A 429 says nothing about whether a tracklist exists. Treating it like disabled comments
    // would overwrite the two stored tracks with an empty list.
    EXPECT_THROW(sets->sync(), http::HttpError);
    EXPECT_EQ(rows().at(u8("v")).tracks, u8("[\"A - B\", \"C - D\"]"));
}

TEST_F(Sync, BrokenAnswersEndTheSyncWithoutLosingStoredSets) {
    // The returned store is dropped at once; what counts is that it was constructed before
    // add_video writes its row.
    sync_store({ONE});
    // Fetched at the current clock, so the row is not due and stays out of the requests.
    add_video(u8("kept"), u8("Set"), ONE.dj, u8("2024"), {u8("A - B")}, 3600, ONE.id, clock);
    const std::pair<const char*, HttpReply> cases[] = {
        {"a body that is no JSON", HttpReply{200, {}, "<html>busy</html>"}},
        {"an item without contentDetails", HttpReply{200, {}, R"({"items": [{"id": "x"}]})"}},
        {"a server error", status(503)},
    };
    for (const auto& [name, reply] : cases) {
        SCOPED_TRACE(name);
        yt.add_channel(ONE.id, {u8("new")});
        // The reply is copied into the handler under a new name. The fake keeps the last handler
        // after the loop, when the cases array is already gone, so a reference would dangle.
        yt.set_answer([reply = reply](const QString& path, const Query&) -> std::optional<HttpReply> {
            if (path == u8("/playlistItems")) return reply;
            return std::nullopt;
        });
        auto sets = sync_store({ONE});
        EXPECT_ANY_THROW(sets->sync());
        EXPECT_EQ(rows().size(), 1u);
        EXPECT_FALSE(synced().has_value());
    }
}

TEST_F(Sync, AnAnswerNestedPastAnyRealOneIsRefusedAtTheParse) {
    // Copying such a value later would recurse once per level and overflow the stack.
    sync_store({ONE});
    yt.add_channel(ONE.id, {u8("new")});
    // The brackets balance, so the text is valid JSON and depth is the one thing to refuse.
    const QByteArray deep = "{\"items\": " + QByteArray(100000, '[') + QByteArray(100000, ']') + "}";
    yt.set_answer([deep](const QString& path, const Query&) -> std::optional<HttpReply> {
        if (path == u8("/playlistItems")) return HttpReply{200, {}, deep};
        return std::nullopt;
    });
    auto sets = sync_store({ONE});
    try {
        sets->sync();
        ADD_FAILURE() << "a sync over a nested answer succeeded";
    } catch (const std::exception& e) {
        // The message is checked because the value also has the wrong shape for a playlist, and an
        // error about that would otherwise pass the test.
        EXPECT_THAT(e.what(), testing::HasSubstr("nests deeper than 64 levels"));
    }
    EXPECT_FALSE(synced().has_value());
}

TEST_F(Sync, TheKeyNeverReachesTheLog) {
    QTemporaryDir logs;
    const QString log_path = logs.path() + QStringLiteral("/log.txt");
    log::open_file(log_path);
    yt.add_channel(ONE.id, {u8("v1")});
    yt.set_answer([](const QString& path, const Query&) -> std::optional<HttpReply> {
        // The reply body repeats the key, so both the request address and the answer could carry
        // it into a message.
        if (path == u8("/videos")) return status(500, "key=AIzaSy-secret-key-123 is not welcome");
        return std::nullopt;
    });
    auto sets = sync_store({ONE, TWO});
    QString error;
    ASSERT_TRUE(sets->sync_in_background(false, [&](int, const QString& e) { error = e; }));
    wait_idle(*sets);
    // The log is closed before it is read, so the file is complete.
    log::close();
    QFile f(log_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(f.readAll());
    // These two checks show that the failure really was logged; without them an empty file would
    // pass the search for the key.
    EXPECT_TRUE(text.contains(u8("il sets sync"))) << text.toStdString();
    EXPECT_TRUE(text.contains(u8("HTTP 500"))) << text.toStdString();
    EXPECT_FALSE(text.contains(KEY)) << text.toStdString();
    EXPECT_FALSE(error.contains(KEY));
    EXPECT_FALSE(error.isEmpty());
}

}  // namespace
