/*
 * Serves scripted playlists and searches over a real local HTTP server and keeps what was asked. A
 * test fills the two maps through playlist and search, points a source at api(), and afterwards
 * inspects the requests by path or raw target. Each request goes first to the test's own answer
 * function, if one is set, and only then to the stored data. One mutex covers the maps and that
 * function, as tests may change them while the server is answering.
 */
#pragma once
// Deezer's public API on the loopback address: playlists with their songs, fans and searches,
// answered in the real shapes (errors inside ordinary answers, songs in pages with "next"). A
// test may answer any request itself through `answer`.
#include "online_fixture.h"

#include <QStringList>
#include <functional>
#include <map>
#include <optional>

namespace quarlo::test {

struct FakePlaylist {
    QString title;
    QString owner;
    std::optional<std::int64_t> fans;
    std::vector<std::pair<QString, QString>> songs;  // (artist, title)
    // The songs repeat from the start when the pages run past them, so an endless playlist needs
    // at least one song.
    bool endless = false;  // every page carries "next"
};

class FakeDeezer {
public:
    FakeDeezer() : server_([this](const HttpRequestSeen& r) { return handle(r); }, true) {}
    QString api() const { return server_.url(QStringLiteral("")); }
    QString url(const QString& path) const { return server_.url(path); }

    void playlist(const QString& id, FakePlaylist p) {
        std::lock_guard lock(mutex_);
        playlists_[id] = std::move(p);
    }
    void search(const QString& q, QStringList ids) {
        std::lock_guard lock(mutex_);
        searches_[q] = std::move(ids);
    }
    // The function later runs with mutex_ held, so it must not call playlist, search or set_answer
    // on this object: the mutex is not recursive and the call would deadlock. Returning nullopt
    // passes the request on to the stored data.
    void set_answer(std::function<std::optional<HttpReply>(const QString& path, const Query& query)> answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }
    // (path, query) of every request, in order.
    std::vector<std::pair<QString, Query>> requests() const {
        std::vector<std::pair<QString, Query>> out;
        for (const auto& r : server_.requests()) out.push_back(split_request(r.target));
        return out;
    }
    // Counts by prefix, so "/playlist/3" also matches "/playlist/3/tracks" and would match
    // "/playlist/30".
    int count(const QString& path_start) const {
        int n = 0;
        for (const auto& [path, q] : requests()) n += path.startsWith(path_start) ? 1 : 0;
        return n;
    }
    // Keeps each target undivided, for tests that care about escaping or the order of parameters.
    std::vector<HttpRequestSeen> raw() const { return server_.requests(); }

    static Json song(const QString& artist, const QString& title) {
        Json s = {{"id", 1}, {"title", title.toStdString()}, {"duration", 200}};
        // A null QString leaves the artist out altogether, while an empty one gives an artist with
        // an empty name.
        if (!artist.isNull()) s["artist"] = {{"id", 2}, {"name", artist.toStdString()}};
        return s;
    }

private:
    HttpReply handle(const HttpRequestSeen& r) {
        const auto [path, q] = split_request(r.target);
        // Held until the reply is built, because the code below keeps references into the maps.
        std::lock_guard lock(mutex_);
        if (answer_)
            if (auto a = answer_(path, q)) return *a;
        if (path == QLatin1String("/search/playlist")) {
            Json data = Json::array();
            // An unknown search word creates an empty list here, so the reply is an ordinary one
            // with a total of 0.
            for (const QString& id : searches_[param(q, QStringLiteral("q"))]) {
                const FakePlaylist& p = playlists_[id];
                data.push_back({{"id", id.toLongLong()},
                                {"title", p.title.toStdString()},
                                {"nb_tracks", p.songs.size()},
                                {"link", ("https://www.deezer.com/playlist/" + id).toStdString()},
                                {"user", {{"id", 7}, {"name", p.owner.toStdString()}}}});
            }
            return json_reply({{"data", data}, {"total", data.size()}});
        }
        // "/playlist/1/tracks" gives three parts and "/playlist/1" gives two; the number of parts
        // decides between songs and details.
        const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts[0] == QLatin1String("playlist")) {
            const auto it = playlists_.find(parts[1]);
            if (it == playlists_.end())
                return json_reply({{"error", {{"type", "DataException"}, {"message", "no data"}, {"code", 800}}}});
            const FakePlaylist& p = it->second;
            if (parts.size() == 2) {
                Json d = {{"id", parts[1].toLongLong()},
                          {"title", p.title.toStdString()},
                          {"nb_tracks", p.songs.size()},
                          {"link", ("https://www.deezer.com/playlist/" + parts[1]).toStdString()},
                          {"creator", {{"id", 7}, {"name", p.owner.toStdString()}}}};
                // Left out when unset, so the source sees a missing count and not a zero.
                if (p.fans) d["fans"] = *p.fans;
                return json_reply(d);
            }
            const int index = param(q, QStringLiteral("index")).toInt();
            const int limit = param(q, QStringLiteral("limit")).toInt();
            Json data = Json::array();
            // Of 250 songs, index 200 with limit 100 gives the last 50. An endless list of 100
            // songs gives a full page at index 100, starting again with song 0.
            for (int i = index; i < index + limit && (p.endless || i < int(p.songs.size())); ++i) {
                const auto& [artist, title] = p.songs[std::size_t(i) % p.songs.size()];
                data.push_back(song(artist, title));
            }
            Json d = {{"data", data}, {"total", p.songs.size()}};
            // The link appears only if songs remain: with 200 songs, the page at index 100 reaches
            // 200 and is the last.
            if (p.endless || index + limit < int(p.songs.size()))
                d["next"] = server_.url(QStringLiteral("/playlist/%1/tracks?limit=%2&index=%3").arg(parts[1]).arg(limit).arg(index + limit))
                                .toStdString();
            return json_reply(d);
        }
        return HttpReply{404, {}, "{}"};
    }

    mutable std::mutex mutex_;
    std::map<QString, FakePlaylist> playlists_;
    std::map<QString, QStringList> searches_;
    std::function<std::optional<HttpReply>(const QString&, const Query&)> answer_;
    // Declared last so that it is destroyed first, while the mutex, the maps and the answer
    // function that handle uses still exist.
    HttpServer server_;
};

// n songs "Artist k - Song k".
inline std::vector<std::pair<QString, QString>> numbered(int n, const QString& prefix = QStringLiteral("Song")) {
    std::vector<std::pair<QString, QString>> out;
    // Numbers start at 0, so n = 3 ends with "Artist 2" and a song's number equals its position in
    // the list.
    for (int i = 0; i < n; ++i) out.emplace_back(QStringLiteral("Artist %1").arg(i), QStringLiteral("%1 %2").arg(prefix).arg(i));
    return out;
}

}  // namespace quarlo::test
