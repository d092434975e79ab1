// The playlist frame: request numbers, pasted links, style queries, the one JSON request, the
// follower order, and the search for playlists that hold a song (with Deezer as the service).
#include "core/settings.h"
#include "fake_deezer.h"
#include "online_printers.h"
#include "online/deezer.h"
#include "online/playlists.h"
#include "online/spotify.h"
#include "util/http.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <thread>

namespace quarlo {
namespace {

using test::FakeDeezer;
using test::FakePlaylist;
using test::HttpReply;
using test::Json;

// Each test gets its own temporary directory, settings and fake service, so nothing carries over
// between tests. The order of the members matters: settings takes its path from dir when it is
// built, so dir has to be declared first. Sources made inside a test are locals and are destroyed
// before the settings and the service they point to.
class Frame : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    FakeDeezer service;

    // Builds a real DeezerSource that talks to the fake service. The sleep function is replaced by
    // one that returns at once, so pauses taken through it cost the tests no time. The source gets
    // a pointer to settings, which must outlive it.
    std::unique_ptr<DeezerSource> deezer() {
        SourceOptions o;
        o.api = service.api();
        o.sleep = [](double) {};
        return std::make_unique<DeezerSource>(&settings, o);
    }

    // Asks one source for the playlists of a song and blocks until the answer comes. The recorder
    // is connected before the request, since a quick answer could otherwise be missed. It is
    // called on the emitting thread, so waiting works without an event loop. With no answer within
    // the default 20 seconds, at(0) throws and the test fails.
    std::tuple<int, PlaylistEntries, QString, QString> song_answer(PlaylistSource& s, const TrackPtr& t) {
        test::Recorder<int, PlaylistEntries, QString, QString> done;
        test::record(&s, &PlaylistSource::playlistsDone, done);
        const int no = s.playlists_with_song(t);
        EXPECT_TRUE(done.wait(1));
        // The connection holds a reference to the local recorder, so it has to be cut before this
        // method returns, or a later answer would write to a dead object. This removes every
        // playlistsDone connection of the source, not just this one.
        QObject::disconnect(&s, &PlaylistSource::playlistsDone, nullptr, nullptr);
        // The number returned by the request must be the one the signal carries, because that is
        // how a caller tells its own answer from others.
        EXPECT_EQ(std::get<0>(done.calls().at(0)), no);
        return done.calls().at(0);
    }
    // Keeps the search words of the playlist searches in the order the service saw them, and skips
    // requests for other paths such as a playlist's tracks.
    std::vector<QString> searched() const {
        std::vector<QString> out;
        for (const auto& [path, q] : service.requests())
            if (path == QLatin1String("/search/playlist")) out.push_back(test::param(q, QStringLiteral("q")));
        return out;
    }
};

// Tags are completed by finalize() while the track is still mutable; afterwards it is shared as
// const. The path is the same for each track, so tests tell songs apart by artist and title alone.
TrackPtr track(const QString& artist, const QString& title) {
    Track t{.path = QStringLiteral("/m/x.mp3"), .title = title, .artist = artist};
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

QStringList names(const PlaylistEntries& e) {
    QStringList out;
    for (const PlaylistEntry& p : e) out << p.name;
    return out;
}

// The calls alternate between two sources to show that the counter is shared. With a counter per
// source, the second call on a would follow its first and give n + 1 instead of n + 2.
TEST_F(Frame, RequestNumbersComeFromOneCounterForAllSources) {
    auto a = deezer();
    SpotifySource b(&settings);
    test::Recorder<int, PlaylistEntries, QString, QString> done;
    test::record(a.get(), &PlaylistSource::playlistsDone, done);
    test::record(&b, &PlaylistSource::playlistsDone, done);
    const int n = a->search_style(QStringLiteral("x"));
    EXPECT_EQ(b.search_style(QStringLiteral("x")), n + 1);
    EXPECT_EQ(a->search_style(QStringLiteral("x")), n + 2);
    // Waits for all three answers because the recorder is declared after the sources and destroyed
    // before them; a late answer would otherwise reach a dead recorder.
    EXPECT_TRUE(done.wait(3));
}

// A recognised link gives the service and the id, anything else gives nullopt. The rows show that
// the scheme may be missing, a language part such as intl-de or he is skipped, and what follows
// the id is dropped. A YouTube video address counts when it has a list parameter, and that list's
// id is taken, not the video's.
TEST_F(Frame, PastedLinksAreRecognised) {
    using P = std::optional<std::pair<QString, QString>>;
    const std::pair<const char*, P> cases[] = {
        {"https://open.spotify.com/intl-de/playlist/37i9dQZF1DXcBWIGoYBM5M?si=abc", P{{"spotify", "37i9dQZF1DXcBWIGoYBM5M"}}},
        {"spotify:playlist:37i9dQZF1DXcBWIGoYBM5M", P{{"spotify", "37i9dQZF1DXcBWIGoYBM5M"}}},
        {"https://www.youtube.com/watch?v=abc&list=PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG&index=2",
         P{{"youtube", "PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG"}}},
        {"youtu.be/abc?list=OLAK5uy_n1234567890", P{{"youtube", "OLAK5uy_n1234567890"}}},
        {"https://www.deezer.com/he/playlist/1479458365?utm=1", P{{"deezer", "1479458365"}}},
        {"deezer.com/playlist/908622995", P{{"deezer", "908622995"}}},
        {"https://www.deezer.com/playlist/123", std::nullopt},  // an id of 3 digits
        {"look at youtube.com and deezer.com", std::nullopt},
        {"", std::nullopt},
        // Both a YouTube and a Spotify link: Spotify's is taken.
        {"youtube.com/playlist?list=PLx0sYbCqOb8TBPRdmBHs5Iftvv9TPboYG open.spotify.com/playlist/1234567890",
         P{{"spotify", "1234567890"}}},
        // The id is cut at its longest allowed length.
        {"open.spotify.com/playlist/0123456789012345678901234567890123456789XYZ", P{{"spotify", "0123456789012345678901234567890123456789"}}},
    };
    // The link is streamed into the message because the loop runs all rows through one check, and
    // the row that failed could not be told otherwise.
    for (const auto& [text, want] : cases) EXPECT_EQ(playlists::link_source(QString::fromUtf8(text)), want) << text;
}

// The first word is replaced by its English search text, while the second comes back in Hebrew as
// it was. Free text loses spaces and tabs at both ends but keeps the space between its words.
TEST_F(Frame, StyleWordsAreSearchedByTheirSearchText) {
    EXPECT_EQ(playlists::style_query(QStringLiteral("טכנו")), QStringLiteral("techno"));
    EXPECT_EQ(playlists::style_query(QStringLiteral("מזרחית")), QStringLiteral("מזרחית"));
    EXPECT_EQ(playlists::style_query(QStringLiteral("  deep cuts \t")), QStringLiteral("deep cuts"));
}

// Three calls cover the header rule: no headers argument, an empty one, and one with a single
// header. The first two send the default agent. In the third the caller's header replaces the
// default set instead of joining it, and the body turns the request into a POST.
TEST_F(Frame, TheJsonRequestSendsItsOwnAgentOnlyWithoutCallerHeaders) {
    test::HttpServer echo([](const test::HttpRequestSeen&) { return test::json_reply({{"ok", true}}); });
    EXPECT_EQ(playlists::_http_json(echo.url(QStringLiteral("/a")))["ok"], true);
    playlists::_http_json(echo.url(QStringLiteral("/b")), std::nullopt, {});
    playlists::_http_json(echo.url(QStringLiteral("/c")), QByteArray("x=1"), {{QStringLiteral("Authorization"), QStringLiteral("Bearer t")}});
    const auto seen = echo.requests();
    // Stops the test here if a request is missing, since the lines below index into the list.
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[0].header(QStringLiteral("user-agent")), playlists::USER_AGENT);
    EXPECT_EQ(seen[1].header(QStringLiteral("user-agent")), playlists::USER_AGENT);
    EXPECT_TRUE(seen[2].header(QStringLiteral("user-agent")).isEmpty());
    EXPECT_EQ(seen[2].method, QStringLiteral("POST"));
    EXPECT_EQ(seen[2].body, QByteArray("x=1"));

    // A status outside 200-299 carries the code, headers and body; the text names only the path.
    test::HttpServer limited([](const test::HttpRequestSeen&) {
        return test::HttpReply{429, {{QStringLiteral("Retry-After"), QStringLiteral("7")}}, "{\"error\":1}"};
    });
    try {
        playlists::_http_json(limited.url(QStringLiteral("/p?key=SECRET")));
        // Reached only when the call returns normally, so a 429 that throws nothing fails the
        // test.
        ADD_FAILURE();
    } catch (const http::HttpError& e) {
        EXPECT_EQ(e.status, 429);
        EXPECT_EQ(e.header(QStringLiteral("Retry-After")), QStringLiteral("7"));
        EXPECT_EQ(e.body, QByteArray("{\"error\":1}"));
        // The address was called with a key in its query, and the exception text must not repeat
        // it, because such texts can end up in logs and windows.
        EXPECT_FALSE(QString::fromUtf8(e.what()).contains(QStringLiteral("SECRET")));
    }
}

// Sorting goes from most to fewest followers and must be stable: "ten a" stays ahead of "ten b"
// because it came first. An entry without a count ranks level with a count of 0, so "none" stays
// ahead of "zero" for the same reason.
TEST_F(Frame, FollowerOrderKeepsTiesAndPutsUnknownLast) {
    auto src = deezer();
    PlaylistEntries e = {{.name = "none"}, {.name = "ten a", .followers = 10}, {.name = "zero", .followers = 0},
                         {.name = "ten b", .followers = 10}, {.name = "many", .followers = 50}};
    src->_sort(e);
    EXPECT_EQ(names(e), (QStringList{"many", "ten a", "ten b", "none", "zero"}));
}

// Dropping the bracketed parts leaves the title "A", and single characters do not count as words,
// so nothing is left to search for. The caller still gets an answer with an error text, and the
// service sees no request at all.
TEST_F(Frame, ASongWithoutSearchableNameAsksNothing) {
    auto src = deezer();
    const auto [no, entries, error, note] = song_answer(*src, track(QStringLiteral("Alpha"), QStringLiteral("A (B) [C]")));
    EXPECT_EQ(error, QStringLiteral("אין לשיר הזה שם שאפשר לחפש"));
    EXPECT_TRUE(entries.empty());
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Frame, PlaylistsHoldingASongAreVerifiedByTheirSongs) {
    auto src = deezer();
    // 1 holds the song (title words inside longer words, the artist in the title field only),
    // 2 does not, 3 is found by both searches and holds it, 4 fails to read, 5 is the artist's.
    service.playlist(QStringLiteral("1001"), {"Holds", "A", 5, {{"", "Alpha Beta - Sunrises Remix"}, {"X", "Y"}}});
    service.playlist(QStringLiteral("1002"), {"Other", "B", 50, {{"Alpha", "Moonlight"}}});
    service.playlist(QStringLiteral("1003"), {"Both", "C", 500, {{"Alpha Beta Gamma", "Sunrise"}}});
    // Found by the artist search only. Its song has part of the artist's name but not the title,
    // so it must not appear among the verified results.
    service.playlist(QStringLiteral("1005"), {"Artist only", "E", 1, {{"Alpha", "Other"}}});
    // The id 1004 is returned by the search but was never added to the service, so reading its
    // songs fails.
    service.search(QStringLiteral("Alpha Beta Sunrise"), {"1001", "1002", "1003", "1004"});
    // This second search repeats 1003 to check that a playlist found twice is read and listed
    // once.
    service.search(QStringLiteral("Alpha Beta"), {"1003", "1005"});
    const auto [no, found, error, note] =
        song_answer(*src, track(QStringLiteral("Alpha Beta & Delta"), QStringLiteral("Sunrise (Radio Edit)")));
    // One unreadable playlist, 1004, does not turn the whole answer into an error; it is left out
    // and the others still count.
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    EXPECT_EQ(note, QStringLiteral("song"));
    // 500 fans come before 5. "Other" has 50 but holds "Moonlight" instead of the song, so its
    // fans do not help it.
    EXPECT_EQ(names(found), (QStringList{"Both", "Holds"}));  // most fans first
    // The search words are cleaned first: "Alpha Beta & Delta" is cut to the main artist and
    // "(Radio Edit)" is dropped. Artist with title is asked before the artist alone.
    EXPECT_EQ(searched(), (std::vector<QString>{"Alpha Beta Sunrise", "Alpha Beta"}));
    EXPECT_EQ(test::param(service.requests().front().second, QStringLiteral("limit")), QStringLiteral("12"));
    // The playlist both searches found was read once.
    EXPECT_EQ(service.count(QStringLiteral("/playlist/1003/tracks")), 1);

    // A playlist read to its end during the search opens later from the cache.
    const std::size_t seen = service.requests().size();
    // Both songs come back while the request count stays the same, so they were kept from the
    // search.
    EXPECT_EQ(src->_tracks(QStringLiteral("1001"), playlists::MAX_TRACKS).size(), 2u);
    EXPECT_EQ(service.requests().size(), seen);
}

// Neither playlist holds "Sunrise", so the answer falls back to what the artist search found, and
// the note changes from "song" to "artist" to say so. The fallback list is not checked against its
// songs: "Unrelated" has none by this artist and is still offered, after "Artist mix" because 1
// fan is fewer than 9.
TEST_F(Frame, WithoutAVerifiedPlaylistTheArtistsPlaylistsAreOffered) {
    auto src = deezer();
    service.playlist(QStringLiteral("2001"), {"Unrelated", "A", 1, {{"Zed", "Nothing"}}});
    service.playlist(QStringLiteral("2002"), {"Artist mix", "B", 9, {{"Alpha", "Other"}}});
    service.search(QStringLiteral("Alpha Sunrise"), {"2001"});
    service.search(QStringLiteral("Alpha"), {"2001", "2002"});
    const auto [no, found, error, note] = song_answer(*src, track(QStringLiteral("Alpha"), QStringLiteral("Sunrise")));
    EXPECT_EQ(note, QStringLiteral("artist"));
    EXPECT_EQ(names(found), (QStringList{"Artist mix", "Unrelated"}));

    // No artist: only the title is searched, and nothing found keeps the note "song".
    const auto [no2, none, error2, note2] = song_answer(*src, track(QString(), QStringLiteral("Lonely Title")));
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(error2.isEmpty());
    EXPECT_EQ(note2, QStringLiteral("song"));
    EXPECT_EQ(searched().back(), QStringLiteral("Lonely Title"));

    // A failed search answers with the source's text.
    service.set_answer([](const QString&, const test::Query&) -> std::optional<HttpReply> { return HttpReply{502, {}, ""}; });
    // The same song was answered at the top of this test. Getting the error now shows that the
    // searches are sent again and not taken from an earlier answer.
    EXPECT_EQ(std::get<2>(song_answer(*src, track(QStringLiteral("Alpha"), QStringLiteral("Sunrise")))),
              QStringLiteral("Deezer החזיר שגיאה 502"));
}

// The refusal takes the same path as a real answer: song_answer() waits for the signal and
// compares its number, so a caller needs no special case for this source.
TEST_F(Frame, SpotifyHasNoPlaylistSearch) {
    SpotifySource sp(&settings);
    const auto [no, found, error, note] = song_answer(sp, track(QStringLiteral("Alpha"), QStringLiteral("Sunrise")));
    EXPECT_EQ(error, QStringLiteral("בספוטיפיי אפשר רק את הפלייליסטים שלך"));
    EXPECT_TRUE(found.empty());
}

// Each title word must occur in the song's title, and each artist word in its artist or title,
// ignoring case. Parts of longer words count: "alpha" is found in "Alphabet". "Alpha" alone fails
// because "beta" is missing. With empty word lists there is nothing to miss, so any song matches;
// a caller has to rule out that case first, as the test with the title "A (B) [C]" expects.
TEST_F(Frame, SameSongIsAPlainSubstringTest) {
    const QStringList title{"sunrise"}, artist{"alpha", "beta"};
    EXPECT_TRUE(playlists::same_song({"Alpha Beta Gamma", "Sunrise"}, title, artist));
    EXPECT_TRUE(playlists::same_song({"", "Alphabet Beta - Sunrises"}, title, artist));
    EXPECT_FALSE(playlists::same_song({"Alpha", "Sunrise"}, title, artist));
    EXPECT_FALSE(playlists::same_song({"Alpha Beta", "Sunset"}, title, artist));
    EXPECT_TRUE(playlists::same_song({"", ""}, {}, {}));
}

// The receiver lives in the test's thread, so an answer emitted on a worker is queued and the
// lambda runs here, inside processEvents(). That is why got and done need no lock. Without the
// receiver argument the lambda would run on the emitting thread.
TEST_F(Frame, AnswersReachTheUiThreadQueued) {
    auto src = deezer();
    service.playlist(QStringLiteral("9"), {"Nine", "N", 1, {{"A", "B"}}});
    QObject receiver;
    PlaylistSongs got;
    bool done = false;
    QObject::connect(src.get(), &PlaylistSource::tracksDone, &receiver,
                     [&](int, const PlaylistEntry&, const PlaylistSongs& songs, const QString&) {
                         got = songs;
                         done = true;
                     });
    src->open_playlist({.src = "deezer", .id = "9", .name = "Nine"});
    // Gives the answer about 4 seconds, 400 rounds of 10 ms, and stops as soon as it came. If it
    // never comes, got stays empty and the comparison below fails.
    for (int i = 0; i < 400 && !done; ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got, (PlaylistSongs{{"A", "B"}}));
}

}  // namespace
}  // namespace quarlo
