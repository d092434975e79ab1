#pragma once
// The one HTTP client: blocking calls, made on worker threads only. Secrets travel in headers or
// bodies; a URL is never logged with a secret in it, so callers put none in query strings they log.
#include <QByteArray>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarlo::http {

// The request never reached an HTTP answer (no connection, time-out, TLS failure).
class NetworkError : public std::runtime_error {
public:
    NetworkError(const std::string& what, int curl_code, bool timed_out)
        : std::runtime_error(what), curl_code(curl_code), timed_out(timed_out) {}
    int curl_code;
    bool timed_out;
};

// The reply's body passed the request's cap; the transfer was stopped there.
class BodyTooLarge : public NetworkError {
public:
    explicit BodyTooLarge(const std::string& what) : NetworkError(what, 23, false) {}
};

// The request's block sink asked to stop.
class Cancelled : public NetworkError {
public:
    explicit Cancelled(const std::string& what) : NetworkError(what, 42, false) {}
};

// The service answered with a status other than 2xx. The text names the status and, when the
// caller gives it, the path asked for; never the query, which may carry a key.
class HttpError : public std::runtime_error {
public:
    HttpError(long status, const QString& reason, QByteArray body, const QString& where = {},
              std::vector<std::pair<QString, QString>> headers = {});
    long status;
    QString reason;   // the status line's reason phrase; empty when the answer had none (HTTP/2)
    QByteArray body;  // for callers that read the service's own error detail; never logged
    std::vector<std::pair<QString, QString>> headers;  // the answer's, names in lower case
    std::optional<QString> header(const QString& name) const;
};

using Headers = std::vector<std::pair<QString, QString>>;

// Receives the body of a successful reply block by block instead of Response::body; false stops
// the transfer (perform then throws Cancelled).
using BlockSink = std::function<bool(const char* data, size_t size)>;

struct Part {  // one part of a multipart/form-data body
    QString name;
    QByteArray data;
    QString filename;      // empty: a plain field
    QString content_type;  // empty: the library's default
};

struct Request {
    QString method = QStringLiteral("GET");
    QString url;
    std::vector<std::pair<QString, QString>> query;  // appended, percent-encoded
    Headers headers;
    QByteArray body;
    QString content_type;
    std::vector<Part> parts;  // non-empty: a multipart body (body is then ignored)
    std::chrono::milliseconds timeout{20000};
    std::chrono::milliseconds connect_timeout{10000};
    // When set, the request also fails once no byte has moved for this long (at least 1 s), so a
    // slow but living answer is not cut off by `timeout` alone. With `timeout` at 0 only this
    // silence ends a transfer, however long the whole of it takes (see set_read_timeout).
    std::optional<std::chrono::seconds> idle_timeout;
    bool follow_redirects = true;
    // More body bytes than this stop the transfer with BodyTooLarge; 0 means no cap.
    qint64 max_body = 0;
    // Set: the body of a 2xx reply goes here block by block (error bodies still go to the
    // response).
    BlockSink on_block;
    // Set: asked often while the transfer runs (at least once a second, also while no byte
    // comes); false stops it (perform then throws Cancelled).
    std::function<bool()> keep_going;
};

struct Response {
    long status = 0;
    QString reason;   // reason phrase of the status line (last response of redirects)
    Headers headers;  // names in lower case, in the order received (last response of redirects)
    QByteArray body;
    std::optional<QString> header(const QString& name) const;
    // Seconds to wait from a Retry-After header (delta seconds or an HTTP date); none without one.
    std::optional<double> retry_after() const;
    bool ok() const { return status >= 200 && status < 300; }
    // Throws HttpError unless ok(); `where` (a path, never a query) joins its text.
    void raise_for_status(const QString& where = {}) const;
};

// The pairs form-encoded, the one encoding of every query string and form body: name=value
// joined by "&", UTF-8 percent-encoded with upper-case hex, only A-Z a-z 0-9 _ . - ~ left as
// they are, a blank written as "+" (so "a b,c" becomes "a+b%2Cc").
QString form_encode(const std::vector<std::pair<QString, QString>>& pairs);
// The full URL with the query appended.
QString build_url(const QString& url, const std::vector<std::pair<QString, QString>>& query);
// application/x-www-form-urlencoded body of the fields.
QByteArray form_body(const std::vector<std::pair<QString, QString>>& fields);

// For transfers of any length: `secs` to connect, then only a silence of `secs` ends it.
void set_read_timeout(Request& request, std::chrono::seconds secs);

// Performs the request; throws NetworkError when no HTTP answer came. Any status is returned.
Response perform(const Request& request);

// Shorthands.
Response get(const QString& url, const std::vector<std::pair<QString, QString>>& query = {}, const Headers& headers = {},
             std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
Response post_json(const QString& url, const QByteArray& json, const Headers& headers = {},
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));
Response post_form(const QString& url, const std::vector<std::pair<QString, QString>>& fields, const Headers& headers = {},
                   std::chrono::milliseconds timeout = std::chrono::milliseconds(20000));

}  // namespace quarlo::http
