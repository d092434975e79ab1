#include "server/mailbox.h"

#include "server/server.h"
#include "util/codepoints.h"
#include "util/http.h"
#include "util/json_parse.h"

#include <QUuid>

namespace quarlo {
namespace {

QString text_of(const nlohmann::ordered_json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return {};
    return QString::fromStdString(v.dump());
}

QString field(const nlohmann::ordered_json& obj, const char* key) {
    if (!obj.is_object()) return {};
    const auto it = obj.find(key);
    return it == obj.end() ? QString() : text_of(*it);
}

}  // namespace

namespace report {

Switches parse_switches(const QString& description) {
    Switches out;
    QString text = description;
    text.replace(QLatin1Char(','), QLatin1Char(' '));
    const auto blank = [](QChar c) { return c.isSpace() || (c.unicode() >= 0x1c && c.unicode() <= 0x1f); };
    qsizetype i = 0;
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        qsizetype end = i;
        while (end < text.size() && !blank(text[end])) ++end;
        const QString word = text.mid(i, end - i);
        i = end;
        const qsizetype eq = word.indexOf(QLatin1Char('='));
        if (word.isEmpty() || eq < 0) continue;
        out[word.left(eq).trimmed().toLower()] = word.mid(eq + 1).trimmed();
    }
    return out;
}

QString document_name(const nlohmann::ordered_json& report) {
    QString ended = cp::left(field(report, "ended"), 16);
    ended.replace(QLatin1Char(':'), QLatin1Char('-'));
    return QStringLiteral("report_") + cp::left(field(report, "id"), 8) + QLatin1Char('_') + ended +
           QStringLiteral(".json");
}

QByteArray _multipart(const QByteArray& boundary, const BotMailbox::Fields& fields,
                      const std::vector<BotMailbox::File>& files) {
    QByteArray body;
    for (const auto& [name, value] : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + name.toUtf8() + "\"\r\n\r\n";
        body += value.toUtf8() + "\r\n";
    }
    for (const BotMailbox::File& f : files) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + f.field.toUtf8() + "\"; filename=\"" + f.name.toUtf8() + "\"\r\n";
        body += "Content-Type: application/json\r\n\r\n";
        body += f.content + "\r\n";
    }
    body += "--" + boundary + "--\r\n";
    return body;
}

}  // namespace report

// --- the server mailbox -------------------------------------------------------------------------

bool ServerMailbox::ready() const { return server::ready(); }

Switches ServerMailbox::owner_switches() {
    const auto reply = server::call(QStringLiteral("/v1/switches"));
    return report::parse_switches(field(reply, "description"));
}

void ServerMailbox::send(const Json& report, const QString& caption) {
    Json data = Json::object();
    data["report"] = report;
    data["caption"] = caption.toStdString();
    data["name"] = report::document_name(report).toStdString();
    server::call(QStringLiteral("/v1/report"), data, {}, 60);
}

// --- the bot mailbox ----------------------------------------------------------------------------

Mailbox::Json BotMailbox::_api(const QString& method, const Fields& data, const std::vector<File>& files, int timeout) {
    http::Request req;
    req.method = QStringLiteral("POST");
    req.url = api_base + QStringLiteral("/bot") + token + QLatin1Char('/') + method;
    http::set_read_timeout(req, std::chrono::seconds(std::max(1, timeout)));
    req.max_body = 4 * 1024 * 1024;
    if (files.empty()) {
        req.body = http::form_body(data);
        req.content_type = QStringLiteral("application/x-www-form-urlencoded");
    } else {
        const QByteArray boundary = QUuid::createUuid().toByteArray(QUuid::Id128);
        req.body = report::_multipart(boundary, data, files);
        req.content_type = QStringLiteral("multipart/form-data; boundary=") + QString::fromLatin1(boundary);
    }
    // http::perform names only the host in its errors, and the status error is raised without
    // the path, so the token in it never reaches a log line or a report.
    const http::Response reply = http::perform(req);
    reply.raise_for_status();
    const Json j = json_parse::bounded<Json>(reply.body.toStdString());
    if (!j.is_object() || j.value("ok", Json(false)) != Json(true)) {
        const auto it = j.is_object() ? j.find("description") : j.end();
        throw std::runtime_error(it != j.end() ? text_of(*it).toStdString() : std::string("the Bot API refused"));
    }
    return j.value("result", Json());
}

Switches BotMailbox::owner_switches() {
    const Json chat = _api(QStringLiteral("getChat"), {{QStringLiteral("chat_id"), chat_id}});
    return report::parse_switches(field(chat, "description"));
}

void BotMailbox::send(const Json& report, const QString& caption) {
    const QByteArray doc = QByteArray::fromStdString(report.dump(1, ' ', false));
    _api(QStringLiteral("sendDocument"),
         {{QStringLiteral("chat_id"), chat_id}, {QStringLiteral("caption"), cp::left(caption, 1000)}},
         {File{QStringLiteral("document"), report::document_name(report), doc}}, 60);
}

}  // namespace quarlo
