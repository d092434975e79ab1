#pragma once
// The one way the online sources read a JSON answer: a blocking request on the caller's worker
// thread that gives up when the connection or any arrival of data takes longer than the time-out.
// Failures name the host or the path asked for, never the query or a header, which may carry a
// key or a token.
#include "util/http.h"

#include <QByteArray>
#include <QString>
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

namespace quarlo::online {

// The answer came, but its body is no UTF-8 JSON.
class ParseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// GET (or, with a body, POST of exactly those bytes) with exactly `headers`; the parsed answer.
// Throws http::NetworkError (no answer, or the time-out passed), http::HttpError (a status
// outside 200-299, with the answer's headers and body) or ParseError.
nlohmann::json fetch_json(const QString& url, const http::Headers& headers, const std::optional<QByteArray>& body,
                          std::chrono::seconds timeout);

// The path of an address, for error texts and logs that must not carry its query.
QString path_of(const QString& url);

// True when `url` lies under the origin (scheme, host and port) of `base`: the only addresses a
// service's "next page" link may lead to.
bool same_origin(const QString& url, const QString& base);

}  // namespace quarlo::online
