/*
 * Translates TDLib's error answers into the kind names the program compares, and any exception
 * into text for the user. error_kind relies on flood_seconds to recognise flood orders, while why
 * works from the exception's type and uses one shared text for every connection failure.
 */
#include "telegram/tg_errors.h"

#include <QRegularExpression>
#include <cerrno>
#include <system_error>
#include <utility>

namespace quarlo::telegram {

const QString NO_CONNECTION = QStringLiteral("אין חיבור לטלגרם מהרשת הזו – נסו רשת אחרת או נקודה חמה");

// Exact texts come first, then the flood pattern, and the numeric code last, so a specific message
// wins over a general 401.
QString error_kind(int code, const QString& message) {
    static const std::pair<const char*, const char*> by_text[] = {
        {"API_ID_INVALID", "ApiIdInvalidError"},
        {"API_ID_PUBLISHED_FLOOD", "ApiIdPublishedFloodError"},
        {"PHONE_NUMBER_INVALID", "PhoneNumberInvalidError"},
        {"PHONE_CODE_INVALID", "PhoneCodeInvalidError"},
        {"PHONE_CODE_EXPIRED", "PhoneCodeExpiredError"},
        {"PASSWORD_HASH_INVALID", "PasswordHashInvalidError"},
        {"SEND_CODE_UNAVAILABLE", "SendCodeUnavailableError"},
    };
    for (const auto& [text, kind] : by_text)
        if (message == QLatin1String(text)) return QString::fromLatin1(kind);
    if (flood_seconds(message) >= 0) return QStringLiteral("FloodWaitError");
    if (message == QLatin1String("Chat not found")) return QStringLiteral("ValueError");
    if (code == 401) return QStringLiteral("UnauthorizedError");
    return QStringLiteral("RPCError");
}

// "Too Many Requests: retry after 37" gives 37. A number too large for int gives -1, the same as
// no match, while 0 is still a flood order.
int flood_seconds(const QString& message) {
    static const QRegularExpression re(QStringLiteral("retry after (\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(message);
    if (!m.hasMatch()) return -1;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    return ok ? n : -1;
}

// The order of the handlers matters: the time-out, connection and system errors all derive from
// std::exception, so its handler has to come after theirs.
QString why(std::exception_ptr error) {
    if (!error) return {};
    try {
        std::rethrow_exception(error);
    } catch (const TgTimeout&) {
        return NO_CONNECTION;
    } catch (const TgConnectionError&) {
        return NO_CONNECTION;
    } catch (const std::system_error& e) {
        static const int network[] = {ECONNREFUSED, ECONNRESET, ECONNABORTED, EPIPE, ETIMEDOUT, EHOSTUNREACH, ENETUNREACH};
        // An error number has meaning only within its category, so values of other categories are
        // not compared.
        if (e.code().category() == std::generic_category() || e.code().category() == std::system_category())
            for (const int n : network)
                if (e.code().value() == n) return NO_CONNECTION;
        return QString::fromLocal8Bit(e.what());
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return {};
    }
}

}  // namespace quarlo::telegram
