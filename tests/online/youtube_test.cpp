// The YouTube playlist source against a loopback YouTube Data API, and the reading of video
// titles into artist and title.
#include "core/settings.h"
#include "online/youtube.h"
#include "online_fixture.h"
#include "online_printers.h"
#include "util/http.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>

namespace quarlo {
namespace {

using test::HttpReply;
using test::Json;
using test::param;
using test::Query;

// The tests run a YouTubeSource against a loopback server and check both what it returns and which
// requests reached the server. A test fills playlists or installs an answer hook, calls the
// source, then reads the server's request log. Request counts are how caching is proved: a
// repeated call that leaves the count unchanged was answered from the cache. The counts are
// running totals within a test, so calls cannot be reordered without changing the expected
// numbers. The last test needs no server and checks the title parser on its own.
const QString KEY = QStringLiteral("AIzaTestKey-0123");

// Playlists as lists of video titles (channel "Chan"); a playlist marked endless always has a
// next page.
class FakeYouTubeApi {
public:
    // The handler captures this, so server_ is declared last: it is built after the maps and the
    // hook it reads, and destroyed before them.
    FakeYouTubeApi() : server_([this](const test::HttpRequestSeen& r) { return handle(r); }, true) {}
    QString api() const { return server_.url(QStringLiteral("/youtube/v3")); }
    std::map<QString, QStringList> playlists;
    std::map<QString, bool> endless;
    // Tried before the built-in answers, with the path already stripped of /youtube/v3. Returning
    // nullopt, or leaving the hook empty, falls through to the playlists above.
    std::function<std::optional<HttpReply>(const QString& path, const Query& q)> answer;

    std::vector<std::pair<QString, Query>> requests() const {
        std::vector<std::pair<QString, Query>> out;
        for (const auto& r : server_.requests()) out.push_back(test::split_request(r.target));
        return out;
    }
    // Takes the path without its /youtube/v3 prefix, as the answer hook does, and adds the prefix
    // because the logged requests still carry it.
    int count(const QString& path) const {
        int n = 0;
        for (const auto& [p, q] : requests()) n += p == QStringLiteral("/youtube/v3") + path ? 1 : 0;
        return n;
    }
    // The unsplit targets, for checks on percent-encoding that requests() can no longer show.
    std::vector<test::HttpRequestSeen> raw() const { return server_.requests(); }

private:
    HttpReply handle(const test::HttpRequestSeen& r) {
        auto [path, q] = test::split_request(r.target);
        path = path.mid(QStringLiteral("/youtube/v3").size());
        if (answer)
            if (auto a = answer(path, q)) return *a;
        if (path == QLatin1String("/playlistItems")) {
            const QString id = param(q, QStringLiteral("playlistId"));
            // Indexing creates an empty list for an unknown id, so such a playlist yields an empty
            // page here rather than a 404.
            const QStringList& titles = playlists[id];
            // A token is "p" plus the index of the first item: "p50" gives 50. An empty token
            // converts to 0, the first page.
            const int start = param(q, QStringLiteral("pageToken")).mid(1).toInt();
            Json items = Json::array();
            // A page holds at most 50 items. An endless playlist wraps around its titles, so with
            // 50 titles item 50 repeats title 0; it needs at least one title, or the modulo
            // divides by zero.
            for (int i = start; i < start + 50 && (endless[id] || i < titles.size()); ++i)
                items.push_back({{"kind", "youtube#playlistItem"},
                                 {"snippet", {{"title", titles[i % titles.size()].toStdString()}, {"videoOwnerChannelTitle", "Chan"}}}});
            Json d = {{"kind", "youtube#playlistItemListResponse"}, {"items", items}};
            // With 120 titles the pages start at 0, 50 and 100; the last carries no token because
            // 150 is not below 120. Exactly 50 titles make a single page.
            if (endless[id] || start + 50 < titles.size()) d["nextPageToken"] = "p" + std::to_string(start + 50);
            return test::json_reply(d);
        }
        if (path == QLatin1String("/playlists")) {
            Json items = Json::array();
            for (const QString& id : param(q, QStringLiteral("id")).split(QLatin1Char(','))) {
                // Uses find instead of indexing, so asking for an unknown id does not create it.
                // The id is simply left out of the reply, which is how a missing playlist looks to
                // the source.
                const auto it = playlists.find(id);
                if (it == playlists.end()) continue;
                items.push_back({{"id", id.toStdString()},
                                 {"snippet", {{"title", ("List &amp; " + id).toStdString()}, {"channelTitle", "Owner"}}},
                                 {"contentDetails", {{"itemCount", it->second.size()}}}});
            }
            return test::json_reply({{"items", items}});
        }
        return HttpReply{404, {}, ""};
    }
    test::HttpServer server_;
};

// Builds an error body whose reason sits in error.errors[0], with the same status in the body and
// the HTTP reply. The reason matters because one status, such as 403, can lead to different texts.
HttpReply google_error(int status, const char* reason) {
    return test::json_reply({{"error", {{"code", status}, {"message", "m"}, {"errors", Json::array({{{"reason", reason}}})}}}}, status);
}

// Members are initialised in order, and settings needs the path of dir. googletest builds a new
// fixture for each test, so the request log starts empty every time.
class YouTube : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    FakeYouTubeApi service;

    // An empty address selects the fake service; another one lets a test point the source
    // elsewhere. The source keeps working with the fixture's settings, so later changes to the key
    // reach it.
    std::unique_ptr<YouTubeSource> source(QString api = {}) {
        SourceOptions o;
        o.api = api.isEmpty() ? service.api() : api;
        return std::make_unique<YouTubeSource>(&settings, o);
    }
    void SetUp() override { settings.set("yt_api_key", KEY.toStdString()); }

    // Turns the outcome of a call into one comparable string: the text of a SourceError, "HTTP
    // 503" for an untranslated HttpError, or a null string when nothing was thrown. Other
    // exceptions pass through and fail the test.
    QString failure(const std::function<void()>& call) {
        try {
            call();
        } catch (const SourceError& e) {
            return e.text;
        } catch (const http::HttpError& e) {
            return QStringLiteral("HTTP %1").arg(e.status);
        }
        return {};
    }
};

// The default prefix gives "Artist - Song 0", "Artist - Song 1" and so on, which the source splits
// into artist "Artist" and title "Song 0".
QStringList titles(int n, const QString& prefix = QStringLiteral("Artist - Song")) {
    QStringList out;
    for (int i = 0; i < n; ++i) out << QStringLiteral("%1 %2").arg(prefix).arg(i);
    return out;
}

TEST_F(YouTube, TheKeyIsReadForEachRequestAndSentLast) {
    auto src = source();
    EXPECT_TRUE(src->configured());
    // Changed after the source was built and padded with spaces: the request must carry the new
    // value trimmed.
    settings.set("yt_api_key", "  " + KEY.toStdString() + " ");
    service.playlists[QStringLiteral("PL1")] = titles(3);
    src->_tracks(QStringLiteral("PL1"), 10);
    const Query q = service.requests().back().second;
    EXPECT_EQ(q.back(), (std::pair{QStringLiteral("key"), KEY}));
    EXPECT_EQ(q.front(), (std::pair{QStringLiteral("part"), QStringLiteral("snippet")}));

    // Without a key nothing is sent, yet what the cache holds is still answered.
    settings.set("yt_api_key", "");
    EXPECT_FALSE(src->configured());
    // Counted after the successful read, so the final comparison covers both the refused search
    // and the cached read.
    const std::size_t seen = service.requests().size();
    EXPECT_EQ(failure([&] { src->_search_playlists(QStringLiteral("x"), 5); }),
              QStringLiteral("יוטיוב עוד לא מחובר — תפריט האייקון ← 'יוטיוב: חיבור…'"));
    EXPECT_EQ(src->_tracks(QStringLiteral("PL1"), 10).size(), 3u);
    EXPECT_EQ(service.requests().size(), seen);
}

TEST_F(YouTube, SearchTakesPlaylistsAndTheirCountsInTwoRequests) {
    auto src = source();
    service.playlists[QStringLiteral("PLa")] = titles(7);
    // Only the search is replaced; the count request falls through to the fake's own playlists. Of
    // the three hits, the video has no playlistId and must be dropped, while PLgone stays although
    // the fake does not know it.
    service.answer = [](const QString& path, const Query&) -> std::optional<HttpReply> {
        if (path != QLatin1String("/search")) return std::nullopt;
        return test::json_reply({{"items", Json::array({{{"id", {{"kind", "youtube#playlist"}, {"playlistId", "PLa"}}},
                                                         {"snippet", {{"title", "Rock &amp; Roll"}, {"channelTitle", "Chan A"}}}},
                                                        {{"id", {{"kind", "youtube#video"}}}, {"snippet", {{"title", "Not a list"}}}},
                                                        {{"id", {{"playlistId", "PLgone"}}}, {"snippet", {{"title", "Gone"}}}}})}});
    };
    const PlaylistEntries found = src->_search_playlists(QStringLiteral("rock n roll"), 40);
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], (PlaylistEntry{"youtube", "PLa", "Rock & Roll", "Chan A", 7, std::nullopt, "https://www.youtube.com/playlist?list=PLa"}));
    EXPECT_EQ(found[1].total, 0);  // the count answer lacks it
    const auto reqs = service.requests();
    ASSERT_EQ(reqs.size(), 2u);
    // The limit of 40 is cut to 25 in the request, whereas the 8 asked for further down goes out
    // unchanged.
    EXPECT_EQ(param(reqs[0].second, QStringLiteral("maxResults")), QStringLiteral("25"));
    EXPECT_EQ(param(reqs[1].second, QStringLiteral("id")), QStringLiteral("PLa,PLgone"));
    // The commas of part and id travel percent-encoded.
    EXPECT_TRUE(service.raw()[1].target.contains(QStringLiteral("id=PLa%2CPLgone")));

    src->_search_playlists(QStringLiteral("x"), 8);
    EXPECT_EQ(param(service.requests().at(2).second, QStringLiteral("maxResults")), QStringLiteral("8"));
    PlaylistEntries none;
    src->_add_counts(none);
    EXPECT_EQ(service.requests().size(), 4u);  // an empty list asks nothing
}

TEST_F(YouTube, ErrorReasonsBecomeTexts) {
    auto src = source();
    const QString quota = QStringLiteral("נגמרה המכסה היומית של יוטיוב (בערך 100 חיפושים ביום) — מתחדשת מחר בבוקר");
    const QString bad_key = QStringLiteral("מפתח היוטיוב לא תקין — בדוק אותו ב'יוטיוב: חיבור…'");
    const QString no_api = QStringLiteral("ה-YouTube Data API לא מופעל בפרויקט של גוגל — ראה 'יוטיוב: חיבור…'");
    // The reason decides where there is one. Without a readable reason the status does: a bare 400
    // counts as a bad key and a bare 403 as a disabled API. A 500 has no text and surfaces as the
    // HttpError itself.
    const std::pair<HttpReply, QString> cases[] = {
        {google_error(403, "quotaExceeded"), quota},
        {google_error(429, "rateLimitExceeded"), quota},
        {google_error(400, "keyInvalid"), bad_key},
        {HttpReply{400, {}, "not json"}, bad_key},
        {google_error(403, "accessNotConfigured"), no_api},
        {HttpReply{403, {}, ""}, no_api},
        {HttpReply{404, {}, ""}, QStringLiteral("הפלייליסט לא נמצא (פרטי או נמחק)")},
        {HttpReply{500, {}, "{}"}, QStringLiteral("HTTP 500")},
    };
    for (const auto& [reply, want] : cases) {
        // The lambda holds its own copy of the reply. The same search is repeated for each case,
        // so it also shows that a failure is not remembered.
        service.answer = [reply](const QString&, const Query&) { return std::optional<HttpReply>(reply); };
        EXPECT_EQ(failure([&] { src->_search_playlists(QStringLiteral("x"), 5); }), want) << reply.status;
    }
    service.answer = {};
    // With the hook cleared, the fake replies with an empty item list instead of an error status.
    // That must also become a message, worded differently from the one for 404.
    EXPECT_EQ(failure([&] { src->_playlist_info(QStringLiteral("PLnone")); }),
              QStringLiteral("הפלייליסט לא נמצא ביוטיוב (פרטי או נמחק)"));
}

TEST_F(YouTube, SongsAreReadFiftyAtATimeAndCached) {
    auto src = source();
    QStringList list = titles(120);
    list[3] = QStringLiteral("Deleted video");
    list[4] = QStringLiteral("Private video");
    list[5] = QString();
    service.playlists[QStringLiteral("PL3")] = list;
    const PlaylistSongs songs = src->_tracks(QStringLiteral("PL3"), 1000);
    // 120 titles less the deleted, the private and the empty one leave 117.
    EXPECT_EQ(songs.size(), 117u);
    EXPECT_EQ(songs[0], (PlaylistSong{"Artist", "Song 0"}));
    EXPECT_EQ(service.count(QStringLiteral("/playlistItems")), 3);
    EXPECT_EQ(param(service.requests()[1].second, QStringLiteral("pageToken")), QStringLiteral("p50"));
    // A higher limit than before still costs no request, because the first read reached the end of
    // the list.
    src->_tracks(QStringLiteral("PL3"), 2000);
    EXPECT_EQ(service.count(QStringLiteral("/playlistItems")), 3);

    service.playlists[QStringLiteral("PLe")] = titles(50);
    service.endless[QStringLiteral("PLe")] = true;
    // 300 songs take 6 pages, bringing the count from 3 to 9. Only 50 titles are distinct, so
    // repeated songs are kept.
    EXPECT_EQ(src->_tracks(QStringLiteral("PLe"), 300).size(), 300u);
    EXPECT_EQ(service.count(QStringLiteral("/playlistItems")), 9);
    src->_tracks(QStringLiteral("PLe"), 250);
    EXPECT_EQ(service.count(QStringLiteral("/playlistItems")), 9);
    // The cached 300 are too few and the list had not ended, so reading starts over: 20 pages take
    // the count from 9 to 29. Continuing from song 300 would have taken only 14.
    EXPECT_EQ(src->_tracks(QStringLiteral("PLe"), 1000).size(), 1000u);
    EXPECT_EQ(service.count(QStringLiteral("/playlistItems")), 29);

    // A page failing on the way keeps the cache as it was.
    service.playlists[QStringLiteral("PLf")] = titles(80);
    service.answer = [](const QString&, const Query& q) -> std::optional<HttpReply> {
        if (param(q, QStringLiteral("pageToken")) == QLatin1String("p50")) return HttpReply{503, {}, ""};
        return std::nullopt;
    };
    EXPECT_EQ(failure([&] { src->_tracks(QStringLiteral("PLf"), 1000); }), QStringLiteral("HTTP 503"));
    service.answer = {};
    // 80 rather than 50 shows that the first page, read before the failure, was not stored as the
    // whole list.
    EXPECT_EQ(src->_tracks(QStringLiteral("PLf"), 1000).size(), 80u);
}

TEST_F(YouTube, TheKeyTestSaysTrueOrWhy) {
    auto src = source();
    // Success is nullopt, and any failure is returned as text instead of thrown. The fake has no
    // playlists here, so an empty item list still counts as a working key.
    EXPECT_EQ(src->test_key(), std::nullopt);
    const auto [path, q] = service.requests().back();
    EXPECT_EQ(path, QStringLiteral("/youtube/v3/playlists"));
    EXPECT_EQ(param(q, QStringLiteral("part")), QStringLiteral("id"));
    service.answer = [](const QString&, const Query&) { return std::optional<HttpReply>(google_error(400, "keyInvalid")); };
    EXPECT_EQ(src->test_key(), QStringLiteral("מפתח היוטיוב לא תקין — בדוק אותו ב'יוטיוב: חיבור…'"));
    settings.set("yt_api_key", "");
    EXPECT_EQ(src->test_key(), QStringLiteral("יוטיוב עוד לא מחובר — תפריט האייקון ← 'יוטיוב: חיבור…'"));
    auto offline = source(test::closed_port_url());
    // The key was emptied above and must be set again, or the answer would be the not-connected
    // text rather than the network one.
    settings.set("yt_api_key", "k");
    EXPECT_EQ(offline->test_key(), QStringLiteral("אין חיבור לאינטרנט או ש-YouTube לא זמין כרגע"));
}

TEST(CleanYouTube, VideoTitlesBecomeArtistAndTitle) {
    struct Case {
        const char* video;
        const char* channel;
        const char* artist;
        const char* title;
    };
    // The first spaced dash splits, so "A - B - C" gives "A" and "B - C", while "Artist-Title"
    // stays whole and takes its artist from the channel. Channel endings such as "- Topic",
    // "VEVO", "Music" and "Official" are dropped. "(Official Video)" is removed even if that
    // empties the title, but "(Radio Edit)" names a different recording and stays.
    const Case cases[] = {
        {"Artist Name - Song Title (Official Video) [HD]", "Artist Name", "Artist Name", "Song Title"},
        {"Song Title", "Artist Name - Topic", "Artist Name", "Song Title"},
        {"Song Title (Lyrics)", "ArtistVEVO", "Artist", "Song Title"},
        {"Artist - Title | Live at the Club", "Some Channel", "Artist", "Title"},
        {"Artist - Title Official Music Video", "any", "Artist", "Title"},
        {"Artist - Title - Remastered 2011", "any", "Artist", "Title"},
        {"Artist &amp; Friend - Title", "any", "Artist & Friend", "Title"},
        {"Artist - Title (Radio Edit)", "any", "Artist", "Title (Radio Edit)"},
        {"A - B - C", "any", "A", "B - C"},
        {"Artist-Title", "Chan", "Chan", "Artist-Title"},
        {"Title HD", "Singer Music", "Singer", "Title"},
        {"(Official Video)", "Band Official", "Band", ""},
        {"עומר אדם - שיר חדש (קליפ רשמי)", "any", "עומר אדם", "שיר חדש"},
        {"Artist – Title ｜ Extra", "c", "Artist", "Title"},
        {"Song", "", "", "Song"},
        {"", "", "", ""},
    };
    for (const Case& c : cases) {
        // The table holds UTF-8 bytes, and the Hebrew, en dash and full-width bar rows depend on
        // decoding them as such.
        const PlaylistSong s = playlists::clean_youtube(QString::fromUtf8(c.video), QString::fromUtf8(c.channel));
        EXPECT_EQ(s, (PlaylistSong{QString::fromUtf8(c.artist), QString::fromUtf8(c.title)})) << c.video;
    }
}

}  // namespace
}  // namespace quarlo
