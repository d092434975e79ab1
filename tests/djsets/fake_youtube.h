#pragma once
// A YouTube Data API stand-in on the loopback address: channels with their uploads lists, videos
// with descriptions and top comments, answered in the shapes the real service uses. A test may
// replace any answer (errors, delays, odd bodies) through `answer`.
#include "support/http_server.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::test {

using Query = std::vector<std::pair<QString, QString>>;

struct FakeVideo {
    QString title;
    QString published = QStringLiteral("2024-01-01T10:00:00Z");
    QString duration = QStringLiteral("PT1H");
    QString description;
    QStringList comments;
};

// The path after the API's base ("/videos") and the decoded query of a request target.
std::pair<QString, Query> split_target(const QString& target);
QString param(const Query& query, const QString& name);

class FakeYouTube {
public:
    FakeYouTube();
    QString api() const { return server_.url(QStringLiteral("/youtube/v3")); }

    // A channel whose uploads are `ids`, newest first.
    void add_channel(const QString& channel, const QStringList& ids);
    // Puts `ids` in front of the channel's uploads.
    void upload(const QString& channel, const QStringList& ids);
    void set_video(const QString& id, FakeVideo video);
    void remove_video(const QString& id);
    // Answers the request itself when it returns a reply.
    void set_answer(std::function<std::optional<HttpReply>(const QString& path, const Query& query)> answer);

    // Requests seen so far: (path, query), in order.
    std::vector<std::pair<QString, Query>> requests() const;
    std::vector<HttpRequestSeen> raw_requests() const { return server_.requests(); }
    int count(const QString& path) const;
    // The id lists of the "/videos" requests, in order.
    std::vector<QStringList> video_requests() const;

private:
    HttpReply handle(const HttpRequestSeen& request);

    mutable std::mutex mutex_;
    QMap<QString, QStringList> uploads_;  // channel → ids
    QMap<QString, FakeVideo> videos_;
    std::function<std::optional<HttpReply>(const QString&, const Query&)> answer_;
    HttpServer server_;
};

}  // namespace quarlo::test
