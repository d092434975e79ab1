#include "server/server.h"

#include "core/edition.h"
#include "core/folders.h"
#include "core/settings.h"
#include "edition_build.h"
#include "util/http.h"
#include "util/json_parse.h"
#include "util/log.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <mutex>

namespace {
QUARLO_LOGGER(lcServer, "quarlo.server")
}

namespace quarlo::server {

const std::map<QString, QString> ERRORS = {
    {QStringLiteral("too_many"),
     QStringLiteral("נשלחו היום הרבה דיווחים מהמחשב הזה. אפשר לשלוח שוב מחר, או לכתוב לנו בוואטסאפ.")},
    {QStringLiteral("offline"), QStringLiteral("אין חיבור לאינטרנט (או שהשרת לא עונה). בדוק את החיבור ונסה שוב.")},
};

namespace {

// Replies are small JSON objects; anything this large is not one of them.
constexpr qint64 MAX_REPLY = 4 * 1024 * 1024;

std::mutex g_url_lock;

QString& url_slot() {
    static QString url = [] {
        const QString built = QString::fromUtf8(edition_build::SERVER_URL.data(), qsizetype(edition_build::SERVER_URL.size()));
        return built.isEmpty() ? qEnvironmentVariable("DJSORVANE_SERVER") : built;
    }();
    return url;
}

[[noreturn]] void offline(const QString& why) {
    qCInfo(lcServer, "server unreachable: %s", qUtf8Printable(why));
    throw ServerError(QStringLiteral("offline"));
}

// The server answered, but not with anything usable: the log says what was wrong with it, and the
// caller sees the same "offline" as for no answer.
[[noreturn]] void malformed(const QString& what) {
    qCInfo(lcServer, "server reply malformed: %s", qUtf8Printable(what));
    throw ServerError(QStringLiteral("offline"));
}

// The code of a refusal: the body's non-empty "error" text, else "server".
QString refusal_code(const QByteArray& body) {
    try {
        const Json j = json_parse::bounded<Json>(body.toStdString());
        if (j.is_object()) {
            const auto it = j.find("error");
            if (it != j.end() && it->is_string() && !it->get<std::string>().empty())
                return QString::fromStdString(it->get<std::string>());
        }
    } catch (const std::exception&) {
    }
    return QStringLiteral("server");
}

}  // namespace

QString SERVER_URL() {
    std::lock_guard hold(g_url_lock);
    return url_slot();
}

void _set_server_url(const QString& url) {
    std::lock_guard hold(g_url_lock);
    url_slot() = url;
}

bool ready() { return !SERVER_URL().isEmpty(); }

Json call(const QString& path, const std::optional<Json>& data, const Headers& headers, int timeout) {
    QString base = SERVER_URL();
    while (base.endsWith(QLatin1Char('/'))) base.chop(1);
    if (base.isEmpty()) offline(QStringLiteral("no server address"));

    http::Request req;
    req.url = base + path;
    http::set_read_timeout(req, std::chrono::seconds(std::max(1, timeout)));
    req.max_body = MAX_REPLY;
    if (data) {
        req.method = QStringLiteral("POST");
        req.body = QByteArray::fromStdString(data->dump(-1, ' ', false));
    }
    http::Headers merged{{QStringLiteral("content-type"), QStringLiteral("application/json")},
                         {QStringLiteral("user-agent"), QStringLiteral("DJSorvane")}};
    for (const auto& [name, value] : headers) {
        bool replaced = false;
        for (auto& h : merged)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                h = {name, value};
                replaced = true;
            }
        if (!replaced) merged.emplace_back(name, value);
    }
    req.headers = merged;

    http::Response reply;
    try {
        reply = http::perform(req);
    } catch (const http::BodyTooLarge&) {
        malformed(QStringLiteral("longer than %1 bytes").arg(MAX_REPLY));
    } catch (const http::NetworkError& e) {
        offline(QString::fromStdString(e.what()));
    }
    if (!reply.ok()) throw ServerError(refusal_code(reply.body), int(reply.status), reply.retry_after());
    return _reply_value(reply.body);
}

Json _reply_value(const QByteArray& body) {
    if (body.isEmpty()) malformed(QStringLiteral("empty"));
    try {
        return json_parse::bounded<Json>(body.toStdString());
    } catch (const json_parse::TooDeep& e) {
        malformed(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        malformed(QStringLiteral("not JSON (%1; %2 bytes)").arg(QString::fromUtf8(e.what())).arg(body.size()));
    }
}

QString platform_key() { return QStringLiteral("win"); }

QString tg_session_file() { return folders::data_dir() + QStringLiteral("/telegram.session"); }

QString tg_state(const Settings& settings) {
    if (!edition::TELEGRAM || !settings.flag("report_tech")) return {};
    const QString login = settings.text("tg_login");
    if (!login.isEmpty()) return login;
    return QFileInfo::exists(tg_session_file()) ? QString() : QStringLiteral("none");
}

std::vector<long long> _parts(const QString& v) {
    const QString head = v.section(QLatin1Char('-'), 0, 0);
    std::vector<long long> out;
    for (const QString& piece : head.split(QLatin1Char('.'))) {
        bool digits = !piece.isEmpty();
        for (QChar c : piece) digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
        bool ok = false;
        const long long n = digits ? piece.toLongLong(&ok) : 0;
        out.push_back(ok ? n : 0);
    }
    while (out.size() < 4) out.push_back(0);
    return out;
}

bool newer(const QString& a, const QString& b) {
    const auto pa = _parts(a);
    const auto pb = _parts(b);
    return std::lexicographical_compare(pb.begin(), pb.end(), pa.begin(), pa.end());
}

bool newer(const Json& a, const Json& b) {
    if (!a.is_string() || !b.is_string()) return false;
    return newer(QString::fromStdString(a.get<std::string>()), QString::fromStdString(b.get<std::string>()));
}

bool version_ok(const QString& version) {
    static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z][0-9A-Za-z.+-]*$"));
    return version.size() <= MAX_VERSION && re.match(version).hasMatch();
}

Json check(const Settings& settings, const QString& version) {
    Json result = {{"latest", nullptr}};
    if (!ready()) return result;
    const Json body = {{"version", version.toStdString()},
                       {"platform", platform_key().toStdString()},
                       {"tg", tg_state(settings).toStdString()}};
    return _check_result(call(QStringLiteral("/v1/check"), body), version);
}

Json _check_result(const Json& reply, const QString& version) {
    Json result = {{"latest", nullptr}};
    if (!reply.is_object()) {
        qCInfo(lcServer, "server check: the reply is not a JSON object, ignored");
        return result;
    }
    const auto it = reply.find("latest");
    if (it == reply.end() || it->is_null() || it->empty() || (it->is_string() && it->get<std::string>().empty()))
        return result;
    const Json& rel = *it;
    if (!rel.is_object()) {
        qCInfo(lcServer, "server check: the release record is not a JSON object, ignored");
        return result;
    }
    const auto ver = rel.find("version");
    if (ver == rel.end() || !ver->is_string() || !version_ok(QString::fromStdString(ver->get<std::string>()))) {
        // A record whose version could become part of a path or a file name offers nothing.
        qCInfo(lcServer, "server check: the release record has no usable version, ignored");
        return result;
    }
    if (newer(*ver, Json(version.toStdString()))) result["latest"] = rel;
    return result;
}

}  // namespace quarlo::server
