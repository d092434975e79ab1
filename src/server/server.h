#pragma once
// The maker's server client: one JSON request function with one error type and a table of the
// Hebrew texts of its error codes, the server address fixed by the build, and the pieces of the
// start-up version check. Every call blocks, so callers run it on worker threads.
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarlo {

class Settings;

// A request to the server that did not give a usable answer. Its message is the code alone.
class ServerError : public std::runtime_error {
public:
    explicit ServerError(const QString& code, int status = 0, std::optional<double> retry_after = std::nullopt)
        : std::runtime_error(code.toStdString()), code(code), status(status), retry_after(retry_after) {}
    QString code;   // "offline", "server" or the server's own reason ("too_many")
    int status;     // the HTTP status of a refusal; 0 when no HTTP answer came
    // Seconds the server asked us to wait before the next request (its Retry-After), if it did.
    std::optional<double> retry_after;
};

namespace server {

using Json = nlohmann::ordered_json;
using Headers = std::vector<std::pair<QString, QString>>;

// The Hebrew sentence of each error code the user may be shown; callers keep their own fallback.
extern const std::map<QString, QString> ERRORS;

// The base address of the maker's server: the build's, else (only when the build has none) the
// environment variable DJSORVANE_SERVER; empty means no server. Fixed for the run.
QString SERVER_URL();
// Tests point the client at a server of their own (an empty text: no server).
void _set_server_url(const QString& url);

// True when there is a server address.
bool ready();

// One request: a POST of `data` as JSON when given (an empty object counts), else a GET. Both
// carry content-type "application/json" and user-agent "DJSorvane"; `headers` may replace them
// (names compared without case). `timeout` seconds for connecting and for each wait for data.
// Returns the parsed reply; throws ServerError.
Json call(const QString& path, const std::optional<Json>& data = std::nullopt, const Headers& headers = {},
          int timeout = 20);

// The build of the program this computer should get; always "win".
QString platform_key();

// The Telegram login kind to tell the server ("app", "own", "none"), or "" for nothing to tell.
QString tg_state(const Settings& settings);
// The Telegram session file whose presence tg_state tests: <data folder>/telegram.session.
QString tg_session_file();

// A version text as four or more numbers: the part before the first "-", split at ".", each piece
// of digits its number and any other piece 0, padded with zeros to four entries.
std::vector<long long> _parts(const QString& v);
// Whether version `a` is newer than version `b`. Never fails.
bool newer(const QString& a, const QString& b);
bool newer(const Json& a, const Json& b);

// A version that may name a release: a letter or digit, then letters, digits, ".", "+" or "-",
// at most MAX_VERSION characters in all (it becomes part of a file name and of an address).
inline constexpr int MAX_VERSION = 64;
bool version_ok(const QString& version);

// The start-up version check: {"latest": the release record when newer than `version`, else
// null}. Without a server address it asks nothing. Throws ServerError.
Json check(const Settings& settings, const QString& version);

// The pieces of call and check that read what the server sent: a success reply's value (throws
// ServerError "offline", logging what was wrong with the reply), and the check's result from the
// reply's value.
Json _reply_value(const QByteArray& body);
Json _check_result(const Json& reply, const QString& version);

}  // namespace server
}  // namespace quarlo
