#pragma once
// The failures of the Telegram client, named the way the rest of the program recognises them
// ("PhoneCodeInvalidError", "ApiIdInvalidError", ...), and the user text of any failure.
#include <QString>
#include <exception>
#include <stdexcept>
#include <string>

namespace quarlo::telegram {

// An error answer of Telegram or of the client library. `kind` is the error's class name as the
// program compares it; `what()` is the library's own text (for example "PHONE_CODE_INVALID").
class TgError : public std::runtime_error {
public:
    TgError(QString kind, int code, const QString& message)
        : std::runtime_error(message.toStdString()), kind(std::move(kind)), code(code) {}
    QString kind;
    int code = 0;
};

// A request, a wait or `call` that ran out of time.
class TgTimeout : public std::runtime_error {
public:
    explicit TgTimeout(const std::string& what = "timed out") : std::runtime_error(what) {}
};

// The library's failure to reach Telegram (after its own retries) or to resolve a host name.
class TgConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The client library itself cannot be used (missing or broken).
class TgLibraryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The class name for an error answer (code, message) of TDLib.
QString error_kind(int code, const QString& message);
// The seconds of a "retry after N" flood order; -1 when the message is none.
int flood_seconds(const QString& message);

// The user's text when Telegram cannot be reached from this network.
extern const QString NO_CONNECTION;

// The user text of a failure: NO_CONNECTION for connection failures and time-outs of every kind,
// else the failure's own message ("" without one).
QString why(std::exception_ptr error);

}  // namespace quarlo::telegram
