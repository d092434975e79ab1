#include "util/http.h"

#include <QDateTime>
#include <QLocale>
#include <QUrl>
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace quarlo::http {
namespace {

void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Where the body goes while a transfer runs.
struct BodyTarget {
    CURL* curl = nullptr;
    QByteArray* body = nullptr;
    const Request* request = nullptr;
    qint64 received = 0;
    bool too_large = false;
    bool cancelled = false;
    // The read time-out: when bytes last moved either way, and whether the silence ran out.
    curl_off_t down = 0, up = 0;
    std::chrono::steady_clock::time_point last_move = std::chrono::steady_clock::now();
    bool stalled = false;
};

size_t on_body(char* ptr, size_t size, size_t n, void* user) {
    auto* t = static_cast<BodyTarget*>(user);
    const size_t len = size * n;
    t->received += qint64(len);
    if (t->request->max_body > 0 && t->received > t->request->max_body) {
        t->too_large = true;
        return CURL_WRITEFUNC_ERROR;
    }
    if (t->request->on_block) {
        long status = 0;
        curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
        if (status >= 200 && status < 300) {
            if (!t->request->on_block(ptr, len)) {
                t->cancelled = true;
                return CURL_WRITEFUNC_ERROR;
            }
            return len;
        }
    }
    t->body->append(ptr, qsizetype(len));
    return len;
}

size_t on_header(char* ptr, size_t size, size_t n, void* user) {
    auto* response = static_cast<Response*>(user);
    const QByteArray line = QByteArray(ptr, qsizetype(size * n)).trimmed();
    if (line.startsWith("HTTP/")) {
        // A new response (after a redirect or a 100 Continue): "HTTP/1.1 404 Not Found".
        response->headers.clear();
        const QList<QByteArray> parts = line.split(' ');
        response->reason = parts.size() > 2 ? QString::fromLatin1(line.mid(parts[0].size() + parts[1].size() + 2)) : QString();
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        response->headers.emplace_back(QString::fromLatin1(line.left(colon)).trimmed().toLower(),
                                       QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
    return size * n;
}

std::string status_text(long status, const QString& reason, const QString& where) {
    QString text = QStringLiteral("HTTP %1").arg(status);
    if (!reason.isEmpty()) text += QLatin1Char(' ') + reason;
    if (!where.isEmpty()) text += QStringLiteral(" at ") + where;
    return text.toStdString();
}

int on_progress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
    auto* t = static_cast<BodyTarget*>(user);
    if (t->request->keep_going && !t->request->keep_going()) {
        t->cancelled = true;
        return 1;
    }
    if (t->request->idle_timeout) {
        // curl's own low-speed check averages over several seconds, so a burst followed by
        // silence would run on for a while; this ends the transfer when no byte moved for the
        // whole idle time.
        const auto now = std::chrono::steady_clock::now();
        if (dlnow != t->down || ulnow != t->up) {
            t->down = dlnow;
            t->up = ulnow;
            t->last_move = now;
        } else if (now - t->last_move >= *t->request->idle_timeout) {
            t->stalled = true;
            return 1;
        }
    }
    return 0;
}

std::optional<QString> find_header(const Headers& headers, const QString& name) {
    const QString key = name.toLower();
    for (const auto& [k, v] : headers)
        if (k == key) return v;
    return std::nullopt;
}

}  // namespace

HttpError::HttpError(long status, const QString& reason, QByteArray body, const QString& where, Headers headers)
    : std::runtime_error(status_text(status, reason, where)),
      status(status),
      reason(reason),
      body(std::move(body)),
      headers(std::move(headers)) {}

std::optional<QString> HttpError::header(const QString& name) const { return find_header(headers, name); }

void Response::raise_for_status(const QString& where) const {
    if (!ok()) throw HttpError(status, reason, body, where, headers);
}

std::optional<QString> Response::header(const QString& name) const { return find_header(headers, name); }

std::optional<double> Response::retry_after() const {
    auto v = header(QStringLiteral("retry-after"));
    if (!v) return std::nullopt;
    bool ok = false;
    const double secs = v->toDouble(&ok);
    if (ok) return secs < 0 ? 0.0 : secs;
    QDateTime when = QLocale::c().toDateTime(v->trimmed(), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid()) return std::nullopt;
    when.setTimeSpec(Qt::UTC);
    const double d = double(QDateTime::currentDateTimeUtc().msecsTo(when)) / 1000.0;
    return d < 0 ? 0.0 : d;
}

QString form_encode(const std::vector<std::pair<QString, QString>>& pairs) {
    // QUrl leaves exactly the unreserved characters as they are and writes upper-case hex; the
    // blank is kept back from it and written as "+".
    auto encode = [](const QString& s) { return QUrl::toPercentEncoding(s, " ").replace(' ', '+'); };
    QByteArray out;
    for (const auto& [k, v] : pairs) {
        if (!out.isEmpty()) out += '&';
        out += encode(k) + '=' + encode(v);
    }
    return QString::fromLatin1(out);
}

QString build_url(const QString& url, const std::vector<std::pair<QString, QString>>& query) {
    if (query.empty()) return url;
    return url + (url.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + form_encode(query);
}

QByteArray form_body(const std::vector<std::pair<QString, QString>>& fields) { return form_encode(fields).toLatin1(); }

void set_read_timeout(Request& request, std::chrono::seconds secs) {
    secs = std::max(secs, std::chrono::seconds(1));
    request.timeout = std::chrono::milliseconds(0);  // curl: no limit on the whole transfer
    request.connect_timeout = secs;
    request.idle_timeout = secs;
}

Response perform(const Request& request) {
    global_init();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) throw NetworkError("curl_easy_init failed", CURLE_FAILED_INIT, false);
    CURL* c = curl.get();

    Response response;
    const QByteArray url = build_url(request.url, request.query).toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(request.connect_timeout.count()));
    if (request.idle_timeout) {
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(std::max<std::int64_t>(1, request.idle_timeout->count())));
    }
    // libcurl's own rule stays in force: an Authorization header goes to the first host only,
    // never to another host a redirect points at (CURLOPT_UNRESTRICTED_AUTH is never set).
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    BodyTarget target{c, &response.body, &request};
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &target);
    if (request.keep_going || request.idle_timeout) {
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &target);
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &response);

    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> list(nullptr, curl_slist_free_all);
    auto add_header = [&](const QString& line) {
        list.reset(curl_slist_append(list.release(), line.toUtf8().constData()));
    };
    for (const auto& [k, v] : request.headers) add_header(k + QStringLiteral(": ") + v);
    if (!request.content_type.isEmpty() && request.parts.empty())
        add_header(QStringLiteral("Content-Type: ") + request.content_type);
    add_header(QStringLiteral("Expect:"));
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

    std::unique_ptr<curl_mime, decltype(&curl_mime_free)> mime(nullptr, curl_mime_free);
    const QByteArray method = request.method.toUpper().toUtf8();
    if (!request.parts.empty()) {
        mime.reset(curl_mime_init(c));
        for (const Part& p : request.parts) {
            curl_mimepart* part = curl_mime_addpart(mime.get());
            curl_mime_name(part, p.name.toUtf8().constData());
            curl_mime_data(part, p.data.constData(), size_t(p.data.size()));
            if (!p.filename.isEmpty()) curl_mime_filename(part, p.filename.toUtf8().constData());
            if (!p.content_type.isEmpty()) curl_mime_type(part, p.content_type.toUtf8().constData());
        }
        curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    } else if (method == "POST" || method == "PUT" || method == "PATCH" || !request.body.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.constData());
    }
    if (method == "HEAD")
        curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
    else if (method != "GET" && method != "POST")
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.constData());

    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        // The message names the host only, never the path or the query, which may carry a key.
        const QString host = QUrl(request.url).host();
        if (target.too_large)
            throw BodyTooLarge("reply larger than " + std::to_string(request.max_body) + " bytes (" + host.toStdString() + ")");
        if (target.cancelled) throw Cancelled("transfer stopped (" + host.toStdString() + ")");
        if (target.stalled)
            throw NetworkError("no data for " + std::to_string(request.idle_timeout->count()) + " s (" + host.toStdString() + ")",
                               int(CURLE_OPERATION_TIMEDOUT), true);
        throw NetworkError(std::string(curl_easy_strerror(rc)) + " (" + host.toStdString() + ")", int(rc),
                           rc == CURLE_OPERATION_TIMEDOUT);
    }
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

Response get(const QString& url, const std::vector<std::pair<QString, QString>>& query, const Headers& headers,
             std::chrono::milliseconds timeout) {
    Request r;
    r.url = url;
    r.query = query;
    r.headers = headers;
    r.timeout = timeout;
    return perform(r);
}

Response post_json(const QString& url, const QByteArray& json, const Headers& headers, std::chrono::milliseconds timeout) {
    Request r;
    r.method = QStringLiteral("POST");
    r.url = url;
    r.body = json;
    r.content_type = QStringLiteral("application/json");
    r.headers = headers;
    r.timeout = timeout;
    return perform(r);
}

Response post_form(const QString& url, const std::vector<std::pair<QString, QString>>& fields, const Headers& headers,
                   std::chrono::milliseconds timeout) {
    Request r;
    r.method = QStringLiteral("POST");
    r.url = url;
    r.body = form_body(fields);
    r.content_type = QStringLiteral("application/x-www-form-urlencoded");
    r.headers = headers;
    r.timeout = timeout;
    return perform(r);
}

}  // namespace quarlo::http
