// The world neighbours: the wiki client's requests, the counting of tracklists around a song, and
// the lookups' answers with the DJ-set store and the 30-day cache, against a loopback wiki.
#include "core/settings.h"
#include "online/fetch.h"
#include "online/world.h"
#include "online_fixture.h"
#include "online_printers.h"
#include "support/temp_env.h"
#include "util/http.h"
#include "util/sqlite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <thread>

namespace quarlo {
namespace {

using test::Json;
using test::param;
using test::split_request;

// The DJ-mix wiki's API script: full-text searches and page texts in the answer shapes of
// formatversion 2.
class FakeWiki {
public:
    FakeWiki() : server_([this](const test::HttpRequestSeen& r) { return handle(r); }, true) {}
    QString api() const { return server_.url(QStringLiteral("/w/api.php")); }

    void search(const QString& q, std::vector<std::int64_t> ids) {
        std::lock_guard lock(mutex_);
        searches_[q] = std::move(ids);
    }
    void page(std::int64_t id, const QString& title, const QString& text) {
        std::lock_guard lock(mutex_);
        pages_[id] = {title, text};
    }
    std::atomic<bool> down{false};
    std::atomic<int> delay_ms{0};

    std::vector<QString> searches_seen() const {
        std::vector<QString> out;
        for (const auto& r : server_.requests()) {
            const auto [path, q] = split_request(r.target);
            if (param(q, QStringLiteral("list")) == QLatin1String("search")) out.push_back(param(q, QStringLiteral("srsearch")));
        }
        return out;
    }
    std::vector<QStringList> page_requests() const {
        std::vector<QStringList> out;
        for (const auto& r : server_.requests()) {
            const auto [path, q] = split_request(r.target);
            if (param(q, QStringLiteral("prop")) == QLatin1String("revisions"))
                out.push_back(param(q, QStringLiteral("pageids")).split(QLatin1Char('|')));
        }
        return out;
    }
    std::vector<test::HttpRequestSeen> raw() const { return server_.requests(); }

private:
    test::HttpReply handle(const test::HttpRequestSeen& r) {
        if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms.load()));
        if (down) return test::HttpReply{503, {}, "down"};
        const auto [path, q] = split_request(r.target);
        std::lock_guard lock(mutex_);
        if (param(q, QStringLiteral("list")) == QLatin1String("search")) {
            Json hits = Json::array();
            for (const std::int64_t id : searches_[param(q, QStringLiteral("srsearch"))]) hits.push_back({{"ns", 0}, {"pageid", id}});
            return test::json_reply({{"batchcomplete", true}, {"query", {{"search", hits}}}});
        }
        Json pages = Json::array();
        for (const QString& id : param(q, QStringLiteral("pageids")).split(QLatin1Char('|'))) {
            const auto it = pages_.find(id.toLongLong());
            if (it == pages_.end()) {
                pages.push_back({{"pageid", id.toLongLong()}, {"missing", true}});
                continue;
            }
            pages.push_back({{"pageid", id.toLongLong()},
                             {"title", it->second.first.toStdString()},
                             {"revisions", Json::array({{{"slots", {{"main", {{"contentmodel", "wikitext"}, {"content", it->second.second.toStdString()}}}}}}})}});
        }
        return test::json_reply({{"batchcomplete", true}, {"query", {{"pages", pages}}}});
    }

    mutable std::mutex mutex_;
    std::map<QString, std::vector<std::int64_t>> searches_;
    std::map<std::int64_t, std::pair<QString, QString>> pages_;
    test::HttpServer server_;
};

const QString EXACT = QStringLiteral("\"Sunrise\" \"Alpha\"");
const QString LOOSE = QStringLiteral("\"Sunrise\" Alpha");
const QString TITLE_ONLY = QStringLiteral("\"Sunrise\"");

// Five sets around "Alpha - Sunrise": X after once and before twice, B (two spellings) once on
// each side, W after once; a set of versions of the song, and a page without text.
void fill_sets(FakeWiki& wiki) {
    wiki.search(EXACT, {1, 2, 3, 4, 5});
    wiki.page(1, QStringLiteral("Set One"),
              QStringLiteral("Intro\n== Tracklist ==\n# [0:00] X - Opener\n# Alpha - Sunrise (Original Mix) [Label]\n"
                             "# B - Afterglow (Club Mix)\n== Notes ==\n# Alpha - Sunrise\n# N - Never"));
    wiki.page(2, QStringLiteral("Set Two"), QStringLiteral("# B feat. C - Afterglow [Edit]\n# Alpha & D - Sunrise\n# ?\n"));
    wiki.page(3, QStringLiteral("Set Three"),
              QStringLiteral("# Beta - Sunrise (Alpha Remix)\n# Alpha - Sunrise (Dub)\n# Q - Sunrise Again\n# Y - Closer\n"));
    wiki.page(5, QStringLiteral("Set Five"), QStringLiteral("# Alpha - Sunrise\n# X - Opener (Edit)\n# Alpha - Sunrise\n# W - Tail\n"));
}

WorldRow wiki_row(const char* name, std::int64_t after, std::int64_t before, QStringList sets) {
    return WorldRow{QString::fromUtf8(name), after + before, after, before, std::move(sets), {}, {}, {}};
}

const WorldRows SETS_ANSWER = {
    wiki_row("X - Opener", 1, 2, {"Set One", "Set Five"}),
    wiki_row("B - Afterglow (Club Mix)", 1, 1, {"Set One", "Set Two"}),
    wiki_row("W - Tail", 1, 0, {"Set Five"}),
};

TrackPtr song(const QString& artist, const QString& title, const QString& path, const QString& source = QStringLiteral("local"),
              std::int64_t plays = 0) {
    Track t{.path = path, .title = title, .artist = artist, .playcount = plays};
    t.source = source;
    t.finalize();
    return std::make_shared<const Track>(std::move(t));
}

class World : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    QString bundle = dir.path() + QStringLiteral("/world_sets.json");
    std::atomic<double> clock{1'700'000'000.0};
    Settings settings_store{dir.path() + QStringLiteral("/settings.json")};
    Settings* settings = &settings_store;
    FakeWiki wiki;
    const TrackPtr ref = song(QStringLiteral("Alpha"), QStringLiteral("Sunrise (Radio Edit)"), QStringLiteral("/m/a.mp3"));

    void SetUp() override {
        QFile f(bundle);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"songs": ["Alpha - Sunrise", "Gamma - Next"], "yt": [[0, 1, 3, 9]], "paste": []})");
    }

    std::unique_ptr<WorldSource> source(bool with_store = true, QString api = {}) {
        WorldSource::Options o;
        o.data_dir = data;
        o.api = api.isEmpty() ? wiki.api() : api;
        o.clock = [this] { return clock.load(); };
        o.tester = true;  // the shipped pairs of `bundle` are the store
        o.sets.bundle = bundle;
        o.timeout = std::chrono::seconds(5);
        return std::make_unique<WorldSource>(with_store ? settings : nullptr, o);
    }

    using Done = test::Recorder<TrackPtr, WorldRows, QString, bool>;
    // Runs one lookup to its final answer and returns every answer it gave.
    std::vector<std::tuple<TrackPtr, WorldRows, QString, bool>> run(WorldSource& w, const TrackPtr& t) {
        Done done;
        test::record(&w, &WorldSource::done, done);
        EXPECT_TRUE(w.lookup(t));
        for (std::size_t n = 1;; ++n) {
            if (!done.wait(n)) {
                ADD_FAILURE() << "no answer";
                break;
            }
            if (std::get<3>(done.calls().back())) break;
        }
        while (w.busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        QObject::disconnect(&w, &WorldSource::done, nullptr, nullptr);
        return done.calls();
    }

    std::optional<std::pair<double, QString>> cache_row(const TrackPtr& t) {
        sqlite::Db db(data + QStringLiteral("/world.db"));
        auto st = db.prepare(QStringLiteral("SELECT ts, data FROM cache WHERE key = ?"));
        st.bind(1, world::cache_key(t->artist, t->title));
        if (!st.step()) return std::nullopt;
        return std::pair{st.real(0), st.text(1)};
    }
};

// The shipped pair of the store: "Gamma - Next" played after the song three times.
WorldRow store_row() { return WorldRow{QStringLiteral("Gamma - Next"), 3, 3, 0, {}, {QStringLiteral("#9")}, {}, {}}; }

TEST_F(World, TheWikiSearchCascadeStopsOnceEnoughSetsAreFound) {
    auto w = source(false);
    std::vector<std::int64_t> first(29), second;
    std::iota(first.begin(), first.end(), 1);
    for (int i = 20; i <= 40; ++i) second.push_back(i);
    wiki.search(EXACT, first);
    wiki.search(LOOSE, second);
    EXPECT_TRUE(w->_fetch(QStringLiteral("Alpha"), QStringLiteral("Sunrise (Radio Edit)")).empty());
    // 29 from the exact search ask for the looser one; with it 40 are found, so no third search.
    EXPECT_EQ(wiki.searches_seen(), (std::vector<QString>{EXACT, LOOSE}));
    ASSERT_EQ(wiki.page_requests().size(), 1u);
    EXPECT_EQ(wiki.page_requests()[0].size(), 40);
    EXPECT_EQ(wiki.page_requests()[0].front(), QStringLiteral("1"));
    EXPECT_EQ(wiki.page_requests()[0].back(), QStringLiteral("40"));

    // The request as sent: the caller's parameters, then the format; blanks as "+", quotes and
    // bars percent-encoded; the wiki's user agent.
    const test::HttpRequestSeen first_request = wiki.raw().front();
    EXPECT_EQ(first_request.target,
              QStringLiteral("/w/api.php?action=query&list=search&srsearch=%22Sunrise%22+%22Alpha%22&srlimit=150&srwhat=text"
                             "&format=json&formatversion=2"));
    EXPECT_EQ(first_request.header(QStringLiteral("user-agent")), world::UA);
}

TEST_F(World, AtMost150SetsAreReadInThreeRequestsAtOnce) {
    auto w = source(false);
    std::vector<std::int64_t> many(160);
    std::iota(many.begin(), many.end(), 1000);
    wiki.search(EXACT, many);
    w->_fetch(QStringLiteral("Alpha"), QStringLiteral("Sunrise"));
    EXPECT_EQ(wiki.searches_seen(), std::vector<QString>{EXACT});
    const auto reads = wiki.page_requests();
    ASSERT_EQ(reads.size(), 3u);
    std::size_t total = 0;
    for (const QStringList& r : reads) total += std::size_t(r.size());
    EXPECT_EQ(total, 150u);
    // The ids are sent as one parameter, each bar encoded.
    bool bars = false;
    for (const auto& r : wiki.raw()) bars |= r.target.contains(QStringLiteral("pageids=1000%7C1001%7C1002"));
    EXPECT_TRUE(bars);
}

TEST_F(World, NeighboursAreCountedMergedAndRanked) {
    auto w = source(false);
    fill_sets(wiki);
    EXPECT_EQ(w->_fetch(QStringLiteral("Alpha & Omega"), QStringLiteral("Sunrise (Radio Edit)")), SETS_ANSWER);
    // Without a main artist only the quoted title is searched.
    w->_fetch(QString(), QStringLiteral("Sunrise"));
    EXPECT_EQ(wiki.searches_seen().back(), TITLE_ONLY);
}

TEST_F(World, RankingKeepsTheBestThirtyInOrderOfScore) {
    auto w = source(false);
    wiki.search(EXACT, {1});
    // 35 neighbours after the song in turn: N0 sighted most, equal scores in order of sighting.
    QString text;
    for (int i = 0; i < 35; ++i) text += QStringLiteral("# Alpha - Sunrise\n# N%1 - Tune\n# ?\n").arg(i);
    text += QStringLiteral("# Alpha - Sunrise\n# N34 - Tune\n# ?\n# N20 - Tune\n# Alpha - Sunrise\n# N20 - Tune\n");
    wiki.page(1, QStringLiteral("Big"), text);
    const WorldRows rows = w->_fetch(QStringLiteral("Alpha"), QStringLiteral("Sunrise"));
    ASSERT_EQ(rows.size(), 30u);
    // N20: 2 after + 1 before = 2.7; N34: 2 after = 2.0; the rest 1.0 in order met.
    EXPECT_EQ(rows[0].name, QStringLiteral("N20 - Tune"));
    EXPECT_EQ(rows[1].name, QStringLiteral("N34 - Tune"));
    EXPECT_EQ(rows[2].name, QStringLiteral("N0 - Tune"));
    EXPECT_EQ(rows[29].name, QStringLiteral("N28 - Tune"));
    for (const WorldRow& r : rows) {
        EXPECT_EQ(r.count, r.after + r.before);
        EXPECT_LE(r.sets.size(), 3);
    }
}

TEST_F(World, ATitleWithoutCoreAsksNothing) {
    auto w = source(false);
    EXPECT_TRUE(w->_fetch(QStringLiteral("Alpha"), QStringLiteral("(Intro)")).empty());
    EXPECT_TRUE(wiki.raw().empty());
}

TEST_F(World, TheWikiClientFailsClearlyOnBadAnswers) {
    test::HttpServer not_json([](const test::HttpRequestSeen&) { return test::HttpReply{200, {}, "<html>busy</html>"}; });
    auto w = source(false, not_json.url(QStringLiteral("/w/api.php")));
    EXPECT_THROW(w->_search(QStringLiteral("x"), 5), online::ParseError);
    EXPECT_EQ(not_json.requests().size(), 1u);  // nothing is retried

    test::HttpServer silent([](const test::HttpRequestSeen&) { return test::HttpReply{200, {}, "{}", 3000}; });
    WorldSource::Options o;
    o.data_dir = data;
    o.api = silent.url(QStringLiteral("/w/api.php"));
    o.timeout = std::chrono::seconds(1);
    WorldSource slow(nullptr, o);
    try {
        slow._search(QStringLiteral("x"), 5);
        ADD_FAILURE() << "no time-out";
    } catch (const http::NetworkError& e) {
        EXPECT_TRUE(e.timed_out);
    }
    // A wiki error answer or a search without hits is no failure.
    test::HttpServer error([](const test::HttpRequestSeen&) { return test::json_reply({{"error", {{"code", "x"}}}}); });
    auto e = source(false, error.url(QStringLiteral("/w/api.php")));
    EXPECT_TRUE(e->_search(QStringLiteral("x"), 5).empty());
}

TEST_F(World, StoreRowsComeFirstThenTheWikiRowsWhichAloneAreCached) {
    auto w = source();
    fill_sets(wiki);
    const auto answers = run(*w, ref);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::get<0>(answers[0]), ref);
    EXPECT_EQ(std::get<1>(answers[0]), WorldRows{store_row()});
    EXPECT_FALSE(std::get<3>(answers[0]));
    WorldRows all{store_row()};
    all.insert(all.end(), SETS_ANSWER.begin(), SETS_ANSWER.end());
    EXPECT_EQ(std::get<1>(answers[1]), all);
    EXPECT_TRUE(std::get<2>(answers[1]).isEmpty());
    EXPECT_TRUE(std::get<3>(answers[1]));

    const auto row = cache_row(ref);
    ASSERT_TRUE(row);
    EXPECT_FALSE(row->second.contains(QStringLiteral("Gamma")));
    EXPECT_TRUE(row->second.startsWith(QStringLiteral("[{\"name\":\"X - Opener\",\"count\":3,\"after\":1,\"before\":2,\"sets\"")));

    // A fresh row answers at once, once, with no request; a radio edit and the plain version
    // share it.
    const std::size_t before = wiki.raw().size();
    const auto again = run(*w, song(QStringLiteral("Alpha feat. Guest"), QStringLiteral("Sunrise"), QStringLiteral("/m/b.mp3")));
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(std::get<1>(again[0]), all);
    EXPECT_TRUE(std::get<3>(again[0]));
    EXPECT_EQ(wiki.raw().size(), before);
}

TEST_F(World, ACacheRowIsFreshForThirtyDaysAndNeverShownAfter) {
    auto w = source();
    fill_sets(wiki);
    run(*w, ref);
    clock = clock + 30 * 86400.0 - 1;
    wiki.down = true;
    EXPECT_EQ(run(*w, ref).size(), 1u);  // still fresh
    clock = clock + 1;
    // Stale: asked again, and when that fails the old rows are not shown.
    const auto answers = run(*w, ref);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(std::get<1>(answers[1]), WorldRows{store_row()});
    EXPECT_TRUE(std::get<2>(answers[1]).isEmpty());
    EXPECT_TRUE(std::get<3>(answers[1]));
    EXPECT_EQ(cache_row(ref)->first, 1'700'000'000.0);  // nothing written by the failed lookup
}

TEST_F(World, WithoutStoreAndNetworkTheUserIsToldAndNothingIsWritten) {
    auto w = source(false, test::closed_port_url());
    EXPECT_EQ(w->il, nullptr);
    const auto answers = run(*w, ref);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_TRUE(std::get<1>(answers[0]).empty());
    EXPECT_EQ(std::get<2>(answers[0]), world::OFFLINE_TEXT);
    EXPECT_TRUE(std::get<3>(answers[0]));
    EXPECT_FALSE(cache_row(ref));
}

TEST_F(World, AnEmptyWikiAnswerIsCachedLikeAnyOther) {
    auto w = source(false);
    EXPECT_EQ(std::get<1>(run(*w, ref).front()), WorldRows{});
    EXPECT_EQ(cache_row(ref)->second, QStringLiteral("[]"));
    const std::size_t seen = wiki.raw().size();
    run(*w, ref);
    EXPECT_EQ(wiki.raw().size(), seen);
}

TEST_F(World, OneLookupAtATime) {
    auto w = source(false);
    wiki.delay_ms = 300;
    Done done;
    test::record(w.get(), &WorldSource::done, done);
    EXPECT_TRUE(w->lookup(ref));
    EXPECT_FALSE(w->lookup(ref));
    ASSERT_TRUE(done.wait(1));
    while (w->busy) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(done.size(), 1u);
}

TEST_F(World, AnUnreadableCacheRowCountsAsMissingAndIsReplaced) {
    {
        auto w = source(false);  // makes the file
    }
    {
        sqlite::Db db(data + QStringLiteral("/world.db"));
        db.prepare(QStringLiteral("INSERT INTO cache VALUES (?, ?, ?)"))
            .bind_all(world::cache_key(ref->artist, ref->title), clock.load(), QStringLiteral("[{\"name\": 5"))
            .run();
    }
    auto w = source(false);
    fill_sets(wiki);
    EXPECT_EQ(std::get<1>(run(*w, ref).back()), SETS_ANSWER);
    EXPECT_TRUE(cache_row(ref)->second.startsWith(QStringLiteral("[{\"name\":\"X - Opener\"")));
}

TEST_F(World, ABrokenCacheFileIsMovedAsideAndMadeAnew) {
    QDir().mkpath(data);
    QFile f(data + QStringLiteral("/world.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QByteArray(4096, 'x'));
    f.close();
    auto w = source(false);
    EXPECT_EQ(QDir(data).entryList({QStringLiteral("world.db.broken-*")}).size(), 1);
    fill_sets(wiki);
    EXPECT_EQ(std::get<1>(run(*w, ref).back()), SETS_ANSWER);
    EXPECT_TRUE(cache_row(ref));
}

TEST_F(World, StoreRowsNameTheDjsOwnSongFirst) {
    auto w = source();
    const TrackPtr tg = song(QStringLiteral("Gamma"), QStringLiteral("Next"), QStringLiteral("Gamma - Next.mp3"), QStringLiteral("telegram"));
    const TrackPtr b = song(QStringLiteral("Gamma"), QStringLiteral("Next"), QStringLiteral("/m/b/Gamma - Next.mp3"));
    const TrackPtr a = song(QStringLiteral("Gamma"), QStringLiteral("Next"), QStringLiteral("/m/a/Gamma - Next.mp3"), QStringLiteral("local"), 5);
    auto lists = std::make_shared<std::vector<djsets::TrackList>>();
    w->set_tracks_provider([&] { return *lists; });

    auto mark_of = [&] {
        wiki.down = false;
        const auto answers = run(*w, ref);
        return std::get<1>(answers.back()).front();
    };
    *lists = {std::make_shared<const std::vector<TrackPtr>>(std::vector{b, a}), std::make_shared<const std::vector<TrackPtr>>(std::vector{tg})};
    WorldRow row = mark_of();
    EXPECT_EQ(row.src, QStringLiteral("il"));
    EXPECT_EQ(row.track, a);  // the more played file comes first in the shared order
    EXPECT_EQ(row.track->source, QStringLiteral("local"));

    w->il->forget_library();
    *lists = {std::make_shared<const std::vector<TrackPtr>>(), std::make_shared<const std::vector<TrackPtr>>(std::vector{tg})};
    EXPECT_EQ(mark_of().track, tg);

    // Without a provider the store's rows come as the store gave them.
    w->il->forget_library();
    w->set_tracks_provider({});
    row = mark_of();
    EXPECT_TRUE(row.src.isEmpty());
    EXPECT_EQ(row.track, nullptr);
}

TEST_F(World, AnswersReachTheUiThreadQueued) {
    auto w = source(false);
    QObject receiver;
    std::vector<WorldRows> got;
    QObject::connect(w.get(), &WorldSource::done, &receiver,
                     [&](const TrackPtr&, const WorldRows& rows, const QString&, bool) { got.push_back(rows); });
    ASSERT_TRUE(w->lookup(ref));
    for (int i = 0; i < 400 && got.empty(); ++i) {
        QCoreApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace quarlo
