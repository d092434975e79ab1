// The Deezer source and the playlist frame around it, against a loopback Deezer.
#include "core/settings.h"
#include "fake_deezer.h"
#include "online_printers.h"
#include "online/deezer.h"
#include "support/temp_env.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

using test::FakeDeezer;
using test::FakePlaylist;
using test::HttpReply;
using test::Json;
using test::numbered;

// Each test gets its own settings file and loopback service, so neither cached songs nor request
// counts carry over from one test to the next.
class Deezer : public ::testing::Test {
protected:
    // Declared before settings because the settings path is built from it; it is also destroyed
    // after them.
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    FakeDeezer service;
    // Guards sleeps, so that a source may call the sleep hook from a thread other than the test's.
    std::mutex sleeps_mutex;
    std::vector<double> sleeps;

    // Builds a source aimed at the fake service, or at another base address when one is given. The
    // source holds pointers into the fixture, so it must not outlive the test.
    std::unique_ptr<DeezerSource> source(QString api = {}) {
        SourceOptions o;
        o.api = api.isEmpty() ? service.api() : api;
        // Pauses are recorded instead of slept, which keeps the retry tests quick and lets them
        // check the exact waits.
        o.sleep = [this](double s) {
            std::lock_guard lock(sleeps_mutex);
            sleeps.push_back(s);
        };
        o.timeout = std::chrono::seconds(5);
        return std::make_unique<DeezerSource>(&settings, o);
    }

    using Playlists = test::Recorder<int, PlaylistEntries, QString, QString>;
    using Tracks = test::Recorder<int, PlaylistEntry, PlaylistSongs, QString>;

    // Turns an asynchronous request into a plain call: record the signal, ask, then wait for one
    // answer. Recording starts before asking so that a fast answer isn't missed.
    std::tuple<int, PlaylistEntries, QString, QString> answer_of(PlaylistSource& s, const std::function<int()>& ask) {
        Playlists done;
        test::record(&s, &PlaylistSource::playlistsDone, done);
        const int no = ask();
        EXPECT_TRUE(done.wait(1));
        // The recorder is a local, so the signal must be cut off before it goes out of scope; this
        // also lets the next call start with a recorder of its own.
        QObject::disconnect(&s, &PlaylistSource::playlistsDone, nullptr, nullptr);
        const auto call = done.calls().at(0);
        // The answer has to carry the number that the request returned, since that is how a caller
        // matches the two.
        EXPECT_EQ(std::get<0>(call), no);
        return call;
    }
    // Works like answer_of, but for opening one playlist and its tracksDone signal.
    std::tuple<int, PlaylistEntry, PlaylistSongs, QString> songs_of(PlaylistSource& s, const PlaylistEntry& e) {
        Tracks done;
        test::record(&s, &PlaylistSource::tracksDone, done);
        const int no = s.open_playlist(e);
        EXPECT_TRUE(done.wait(1));
        QObject::disconnect(&s, &PlaylistSource::tracksDone, nullptr, nullptr);
        const auto call = done.calls().at(0);
        EXPECT_EQ(std::get<0>(call), no);
        return call;
    }
};

// Deezer reports a failure as an "error" object in the body, so the source has to look inside the
// answer to notice it.
HttpReply deezer_error(int code, const char* message) {
    return test::json_reply({{"error", {{"type", "Exception"}, {"message", message}, {"code", code}}}});
}

TEST_F(Deezer, TheQuotaErrorIsWaitedOutThreeTimes) {
    auto src = source();
    std::atomic<int> quota_left{3};
    service.set_answer([&](const QString& path, const test::Query&) -> std::optional<HttpReply> {
        // The path is tested first, so only searches use up the counter. With 3 left, three
        // requests fail and the fourth falls through to the fake's own empty result, whose total
        // is 0.
        if (path.startsWith(QStringLiteral("/search")) && quota_left-- > 0) return deezer_error(4, "Quota limit exceeded");
        return std::nullopt;
    });
    EXPECT_EQ(src->_get(QStringLiteral("/search/playlist"), {{QStringLiteral("q"), QStringLiteral("x")}})["total"], 0);
    EXPECT_EQ(sleeps, (std::vector<double>{1.5, 1.5, 1.5}));

    // More failures than the source will sit through, so this call must end in an error.
    quota_left = 100;
    sleeps.clear();
    try {
        src->_get(QStringLiteral("/search/playlist"), {{QStringLiteral("q"), QStringLiteral("x")}});
        ADD_FAILURE() << "no failure";
    } catch (const SourceError& e) {
        EXPECT_EQ(e.text, QStringLiteral("Deezer: Quota limit exceeded"));
    }
    // The last failure is reported at once, with no fourth wait.
    EXPECT_EQ(sleeps.size(), 3u);
    // Two calls of four requests each: one first try and three repeats.
    EXPECT_EQ(service.count(QStringLiteral("/search")), 8);
}

TEST_F(Deezer, ErrorAnswersBecomeTexts) {
    auto src = source();
    service.set_answer([](const QString& path, const test::Query&) -> std::optional<HttpReply> {
        // Code 800 gets a fixed "not found" text in place of Deezer's own message.
        if (path == QLatin1String("/playlist/5/tracks")) return deezer_error(800, "no data");
        // With an empty message there is nothing to show, so the text falls back to the error
        // object itself, code included.
        if (path == QLatin1String("/playlist/6")) return deezer_error(100, "");
        return std::nullopt;
    });
    try {
        src->_tracks(QStringLiteral("5"), 10);
        ADD_FAILURE();
    } catch (const SourceError& e) {
        EXPECT_EQ(e.text, QStringLiteral("הפלייליסט לא נמצא ב-Deezer"));
    }
    try {
        src->_playlist_info(QStringLiteral("6"));
        ADD_FAILURE();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.text.startsWith(QStringLiteral("Deezer: {"))) << e.text.toStdString();
        EXPECT_TRUE(e.text.contains(QStringLiteral("\"code\":100")));
    }
}

TEST_F(Deezer, SearchTakesEntriesWithAnIdInTheServicesOrder) {
    auto src = source();
    service.set_answer([](const QString& path, const test::Query& q) -> std::optional<HttpReply> {
        // This answer has no "data" key, which must count as no results and not as a failure.
        if (test::param(q, QStringLiteral("q")) == QLatin1String("nothing")) return test::json_reply({{"total", 0}});
        if (path != QLatin1String("/search/playlist")) return std::nullopt;
        // A missing id and an id of 0 are both dropped. The two kept entries each lack some
        // fields, which must come out as an empty owner, link or a track count of 0.
        return test::json_reply({{"data", Json::array({{{"title", "No id"}},
                                                      {{"id", 0}, {"title", "Zero"}},
                                                      {{"id", 11}, {"title", "Eleven"}, {"nb_tracks", 40}, {"user", {{"name", "Owner"}}}},
                                                      {{"id", 12}, {"title", "Twelve"}, {"link", "https://www.deezer.com/playlist/12"}}})}});
    });
    const PlaylistEntries found = src->_search_playlists(QStringLiteral("deep house"), 12);
    ASSERT_EQ(found.size(), 2u);
    // Followers stay unset here, because a plain search does not look them up.
    EXPECT_EQ(found[0], (PlaylistEntry{"deezer", "11", "Eleven", "Owner", 40, std::nullopt, ""}));
    EXPECT_EQ(found[1], (PlaylistEntry{"deezer", "12", "Twelve", "", 0, std::nullopt, "https://www.deezer.com/playlist/12"}));
    EXPECT_EQ(test::param(service.requests().back().second, QStringLiteral("limit")), QStringLiteral("12"));
    EXPECT_EQ(test::param(service.requests().back().second, QStringLiteral("q")), QStringLiteral("deep house"));
    EXPECT_TRUE(src->_search_playlists(QStringLiteral("nothing"), 5).empty());
}

TEST_F(Deezer, SongsAreReadPageByPageAndCached) {
    auto src = source();
    auto songs = numbered(250);
    // Dropping element 3 moves the rest up by one, so 249 songs remain and read[3] is "Song 4".
    songs[3].second.clear();  // an untitled element is left out and does not count
    service.playlist(QStringLiteral("1"), {QStringLiteral("Full"), QStringLiteral("O"), 10, songs});
    const PlaylistSongs read = src->_tracks(QStringLiteral("1"), 1000);
    EXPECT_EQ(read.size(), 249u);
    EXPECT_EQ(read[3], (PlaylistSong{"Artist 4", "Song 4"}));
    // 250 songs at 100 a page need the pages at index 0, 100 and 200; the last carries no link to
    // a next one.
    EXPECT_EQ(service.count(QStringLiteral("/playlist/1/tracks")), 3);
    // The page links are followed exactly as Deezer gave them.
    EXPECT_EQ(test::param(service.requests()[1].second, QStringLiteral("index")), QStringLiteral("100"));
    EXPECT_EQ(service.raw()[1].target, QStringLiteral("/playlist/1/tracks?limit=100&index=100"));
    // A smaller request is cut from the cached list, so the request count below stays at 3.
    EXPECT_EQ(src->_tracks(QStringLiteral("1"), 5).size(), 5u);
    EXPECT_EQ(service.count(QStringLiteral("/playlist/1/tracks")), 3);

    // Endless pages: three pages for 300, cached as incomplete.
    service.playlist(QStringLiteral("2"), {QStringLiteral("Endless"), QStringLiteral("O"), 1, numbered(100), true});
    EXPECT_EQ(src->_tracks(QStringLiteral("2"), 300).size(), 300u);
    EXPECT_EQ(service.count(QStringLiteral("/playlist/2/tracks")), 3);
    EXPECT_EQ(src->_tracks(QStringLiteral("2"), 300).size(), 300u);
    // A list cached as incomplete can still serve any request up to the 300 songs it holds.
    EXPECT_EQ(src->_tracks(QStringLiteral("2"), 120).size(), 120u);
    EXPECT_EQ(service.count(QStringLiteral("/playlist/2/tracks")), 3);
    // 1000 is more than the cache holds, so reading starts over from the first page: 10 new
    // requests on top of 3 make 13. Carrying on from song 300 would have needed only 7.
    EXPECT_EQ(src->_tracks(QStringLiteral("2"), 1000).size(), 1000u);
    EXPECT_EQ(service.count(QStringLiteral("/playlist/2/tracks")), 13);
}

TEST_F(Deezer, OddSongsAndLinksOutsideTheServiceAreHandled) {
    auto src = source();
    service.set_answer([&](const QString& path, const test::Query&) -> std::optional<HttpReply> {
        // One song has no artist key, one has an empty title and one has a null artist. Only the
        // empty title removes a song; the other two keep an empty artist.
        if (path == QLatin1String("/playlist/3/tracks"))
            return test::json_reply({{"data", Json::array({FakeDeezer::song(QString(), QStringLiteral("No artist")),
                                                           FakeDeezer::song(QStringLiteral("A"), QString()),
                                                           {{"title", "Null artist"}, {"artist", nullptr}}})},
                                     {"next", "http://elsewhere.example/playlist/3/tracks?index=100"}});
        return std::nullopt;
    });
    EXPECT_EQ(src->_tracks(QStringLiteral("3"), 1000),
              (PlaylistSongs{{"", "No artist"}, {"", "Null artist"}}));
    // Still one request, so the link to the other host was not followed.
    EXPECT_EQ(service.count(QStringLiteral("/playlist/3")), 1);
    // The songs behind the refused link were never read: the list is not kept as whole.
    EXPECT_EQ(src->_cached(QStringLiteral("3"), 1000), std::nullopt);
    // Nothing was cached for this limit, so the same call has to ask the service again.
    src->_tracks(QStringLiteral("3"), 1000);
    EXPECT_EQ(service.count(QStringLiteral("/playlist/3")), 2);
    // A hostile id stays one path segment.
    EXPECT_THROW(src->_playlist_info(QStringLiteral("../search/playlist?q=x")), SourceError);
    // The target is compared as sent, because a decoded path would hide whether the slashes and
    // the question mark had been escaped.
    EXPECT_EQ(service.raw().back().target, QStringLiteral("/playlist/..%2Fsearch%2Fplaylist%3Fq%3Dx"));
}

TEST_F(Deezer, StyleSearchesAreOrderedByFans) {
    auto src = source();
    service.playlist(QStringLiteral("21"), {QStringLiteral("Few"), QStringLiteral("A"), 10, numbered(2)});
    // No fan count at all, which is different from zero and has to sort last.
    service.playlist(QStringLiteral("22"), {QStringLiteral("None"), QStringLiteral("B"), std::nullopt, numbered(2)});
    service.playlist(QStringLiteral("23"), {QStringLiteral("Many"), QStringLiteral("C"), 900, numbered(2)});
    service.playlist(QStringLiteral("24"), {QStringLiteral("Also few"), QStringLiteral("D"), 10, numbered(2)});
    service.search(QStringLiteral("techno"), {QStringLiteral("21"), QStringLiteral("22"), QStringLiteral("23"), QStringLiteral("24")});
    // The Hebrew style name is searched under its English form, and the note tells the caller
    // which word was used.
    const auto [no, entries, error, note] = answer_of(*src, [&] { return src->search_style(QStringLiteral("טכנו")); });
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(note, QStringLiteral("techno"));
    QStringList order;
    for (const PlaylistEntry& e : entries) order << e.name;
    // Most fans first. "Few" and "Also few" tie at 10 and keep the order of the search result.
    EXPECT_EQ(order, (QStringList{"Many", "Few", "Also few", "None"}));
    EXPECT_EQ(entries[0].followers, 900);
    EXPECT_EQ(entries[3].followers, std::nullopt);
    // One lookup for each entry found; the search itself has another path and is not counted.
    EXPECT_EQ(service.count(QStringLiteral("/playlist/")), 4);

    // Every follower lookup failing still answers, without counts.
    service.set_answer([](const QString& path, const test::Query&) -> std::optional<HttpReply> {
        if (path.startsWith(QStringLiteral("/playlist/"))) return HttpReply{500, {}, ""};
        return std::nullopt;
    });
    // Spaces around the word are ignored, and the note is empty because the word searched is the
    // one typed.
    const auto [no2, plain, error2, note2] = answer_of(*src, [&] { return src->search_style(QStringLiteral("  techno ")); });
    EXPECT_TRUE(error2.isEmpty());
    EXPECT_TRUE(note2.isEmpty());
    ASSERT_EQ(plain.size(), 4u);
    // The counts fetched by the first search are not reused when the new lookups fail.
    for (const PlaylistEntry& e : plain) EXPECT_FALSE(e.followers);
}

TEST_F(Deezer, FailuresAnswerWithTheFramesTexts) {
    service.set_answer([](const QString&, const test::Query&) -> std::optional<HttpReply> { return HttpReply{500, {}, "oops"}; });
    auto src = source();
    const auto [no, entries, error, note] = answer_of(*src, [&] { return src->search_style(QStringLiteral("techno")); });
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(error, QStringLiteral("Deezer החזיר שגיאה 500"));
    EXPECT_TRUE(note.isEmpty());

    // Nothing listens at this address, so the connection itself fails and gives a different text
    // from an HTTP error.
    auto offline = source(test::closed_port_url());
    EXPECT_EQ(std::get<2>(answer_of(*offline, [&] { return offline->search_style(QStringLiteral("x")); })),
              QStringLiteral("אין חיבור לאינטרנט או ש-Deezer לא זמין כרגע"));

    // A success status with JSON that breaks off must still end in an error text, not in an empty
    // result that looks like no matches.
    test::HttpServer not_json([](const test::HttpRequestSeen&) { return HttpReply{200, {}, "{\"data\": [1, 2"}; });
    auto broken = source(not_json.url(QString()));
    EXPECT_FALSE(std::get<2>(answer_of(*broken, [&] { return broken->search_style(QStringLiteral("x")); })).isEmpty());
}

TEST_F(Deezer, APastedLinkIsOpenedWithTheServicesDetails) {
    auto src = source();
    service.playlist(QStringLiteral("77"), {QStringLiteral("Pasted"), QStringLiteral("Me"), 5, numbered(3)});
    // A pasted link yields only the source and the id; name, owner, song count, fans and link are
    // filled in from the service.
    const auto [no, entry, songs, error] = songs_of(*src, PlaylistEntry{.src = "deezer", .id = "77"});
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(entry, (PlaylistEntry{"deezer", "77", "Pasted", "Me", 3, 5, "https://www.deezer.com/playlist/77"}));
    EXPECT_EQ(songs.size(), 3u);

    const auto [no2, given, none, not_found] = songs_of(*src, PlaylistEntry{.src = "deezer", .id = "404"});
    // When the lookup fails the entry comes back just as it was given, so the caller can still
    // tell which playlist the error belongs to.
    EXPECT_EQ(given, (PlaylistEntry{.src = "deezer", .id = "404"}));
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(not_found, QStringLiteral("הפלייליסט לא נמצא ב-Deezer"));
}

}  // namespace
}  // namespace quarlo
