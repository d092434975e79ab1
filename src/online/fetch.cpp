#include "online/fetch.h"

#include "util/json_parse.h"

#include <QUrl>

namespace quarlo::online {

QString path_of(const QString& url) { return QUrl(url).path(); }

bool same_origin(const QString& url, const QString& base) {
    const QUrl u(url), b(base);
    if (!u.isValid() || !b.isValid() || !u.userInfo().isEmpty()) return false;
    return u.scheme() == b.scheme() && u.host() == b.host() && u.port(-1) == b.port(-1) && !u.host().isEmpty();
}

nlohmann::json fetch_json(const QString& url, const http::Headers& headers, const std::optional<QByteArray>& body,
                          std::chrono::seconds timeout) {
    http::Request r;
    r.url = url;
    r.headers = headers;
    if (body) {
        r.method = QStringLiteral("POST");
        r.body = *body;
    }
    r.connect_timeout = timeout;
    r.idle_timeout = timeout;
    // A bound on the whole answer as well, so a server that trickles forever cannot hold a
    // worker for good; far above what any real answer of these services takes.
    r.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(timeout) * 8;
    const http::Response response = http::perform(r);
    response.raise_for_status(path_of(url));
    nlohmann::json parsed = json_parse::bounded_or_discarded(response.body.begin(), response.body.end());
    if (parsed.is_discarded()) throw ParseError("the answer of " + path_of(url).toStdString() + " is no JSON");
    return parsed;
}

}  // namespace quarlo::online
