#include "fake_youtube.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace quarlo::test {
namespace {

using Json = nlohmann::json;

const QString BASE = QStringLiteral("/youtube/v3");

std::string s(const QString& q) { return q.toStdString(); }

HttpReply json_reply(const Json& body) {
    return HttpReply{200, {{QStringLiteral("Content-Type"), QStringLiteral("application/json; charset=UTF-8")}},
                     QByteArray::fromStdString(body.dump())};
}

QString decode(QByteArray part) { return QUrl::fromPercentEncoding(part.replace('+', ' ')); }

}  // namespace

std::pair<QString, Query> split_target(const QString& target) {
    const qsizetype q = target.indexOf(QLatin1Char('?'));
    QString path = q < 0 ? target : target.left(q);
    if (path.startsWith(BASE)) path = path.mid(BASE.size());
    Query query;
    if (q >= 0) {
        for (const QByteArray& pair : target.mid(q + 1).toLatin1().split('&')) {
            const qsizetype eq = pair.indexOf('=');
            query.emplace_back(decode(pair.left(eq)), decode(eq < 0 ? QByteArray() : pair.mid(eq + 1)));
        }
    }
    return {path, query};
}

QString param(const Query& query, const QString& name) {
    for (const auto& [k, v] : query)
        if (k == name) return v;
    return {};
}

FakeYouTube::FakeYouTube() : server_([this](const HttpRequestSeen& r) { return handle(r); }) {}

void FakeYouTube::add_channel(const QString& channel, const QStringList& ids) {
    std::lock_guard lock(mutex_);
    uploads_[channel] = ids;
}

void FakeYouTube::upload(const QString& channel, const QStringList& ids) {
    std::lock_guard lock(mutex_);
    uploads_[channel] = ids + uploads_[channel];
}

void FakeYouTube::set_video(const QString& id, FakeVideo video) {
    std::lock_guard lock(mutex_);
    videos_[id] = std::move(video);
}

void FakeYouTube::remove_video(const QString& id) {
    std::lock_guard lock(mutex_);
    videos_.remove(id);
}

void FakeYouTube::set_answer(std::function<std::optional<HttpReply>(const QString&, const Query&)> answer) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(answer);
}

std::vector<std::pair<QString, Query>> FakeYouTube::requests() const {
    std::vector<std::pair<QString, Query>> out;
    for (const auto& r : server_.requests()) out.push_back(split_target(r.target));
    return out;
}

int FakeYouTube::count(const QString& path) const {
    int n = 0;
    for (const auto& [p, q] : requests()) n += p == path;
    return n;
}

std::vector<QStringList> FakeYouTube::video_requests() const {
    std::vector<QStringList> out;
    for (const auto& [p, q] : requests())
        if (p == QStringLiteral("/videos")) out.push_back(param(q, QStringLiteral("id")).split(QLatin1Char(',')));
    return out;
}

HttpReply FakeYouTube::handle(const HttpRequestSeen& request) {
    const auto [path, query] = split_target(request.target);
    std::lock_guard lock(mutex_);
    if (answer_) {
        if (auto reply = answer_(path, query)) return *reply;
    }
    Json body = {{"kind", "youtube#listResponse"}, {"etag", "x"}};
    if (path == QStringLiteral("/channels")) {
        const QString channel = param(query, QStringLiteral("id"));
        if (uploads_.contains(channel)) {
            body["items"] = Json::array({{{"kind", "youtube#channel"},
                                          {"id", s(channel)},
                                          {"contentDetails", {{"relatedPlaylists", {{"likes", ""}, {"uploads", s("UU" + channel.mid(2))}}}}}}});
        }
        body["pageInfo"] = {{"totalResults", body.contains("items") ? 1 : 0}, {"resultsPerPage", 5}};
        return json_reply(body);
    }
    if (path == QStringLiteral("/playlistItems")) {
        const QString channel = QStringLiteral("UC") + param(query, QStringLiteral("playlistId")).mid(2);
        if (!uploads_.contains(channel)) return HttpReply{404, {}, R"({"error": {"code": 404, "message": "playlistNotFound"}})"};
        const QStringList& ids = uploads_[channel];
        const int size = param(query, QStringLiteral("maxResults")).toInt();
        const QString token = param(query, QStringLiteral("pageToken"));
        const int from = token.isEmpty() ? 0 : token.mid(1).toInt();
        body["items"] = Json::array();
        for (int i = from; i < std::min<int>(int(ids.size()), from + size); ++i)
            body["items"].push_back({{"kind", "youtube#playlistItem"},
                                     {"contentDetails", {{"videoId", s(ids[i])}, {"videoPublishedAt", "2024-01-01T10:00:00Z"}}}});
        if (from + size < ids.size()) body["nextPageToken"] = s(QStringLiteral("p%1").arg(from + size));
        body["pageInfo"] = {{"totalResults", ids.size()}, {"resultsPerPage", size}};
        return json_reply(body);
    }
    if (path == QStringLiteral("/videos")) {
        body["items"] = Json::array();
        for (const QString& id : param(query, QStringLiteral("id")).split(QLatin1Char(','))) {
            if (!videos_.contains(id)) continue;  // deleted or private
            const FakeVideo& v = videos_[id];
            body["items"].push_back({{"kind", "youtube#video"},
                                     {"id", s(id)},
                                     {"snippet",
                                      {{"publishedAt", s(v.published)},
                                       {"channelId", "UC"},
                                       {"title", s(v.title)},
                                       {"description", s(v.description)}}},
                                     {"contentDetails", {{"duration", s(v.duration)}, {"definition", "hd"}}}});
        }
        return json_reply(body);
    }
    if (path == QStringLiteral("/commentThreads")) {
        const QString id = param(query, QStringLiteral("videoId"));
        body["items"] = Json::array();
        for (const QString& c : videos_.value(id).comments)
            body["items"].push_back(
                {{"kind", "youtube#commentThread"},
                 {"snippet", {{"videoId", s(id)}, {"topLevelComment", {{"snippet", {{"textDisplay", s(c)}, {"likeCount", 3}}}}}}}});
        return json_reply(body);
    }
    return HttpReply{404, {}, "{}"};
}

}  // namespace quarlo::test
