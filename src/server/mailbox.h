#pragma once
// How session reports leave the computer, and how the owner's switches come back: one interface,
// two mailboxes. The server mailbox speaks to the maker's server; the bot mailbox posts each
// report as a document into a private Telegram channel through the Bot API and reads the switches
// from the channel's description. Both are fixed after construction and safe on any thread.
#include <QByteArray>
#include <QString>
#include <map>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace quarlo {

class Settings;

// The owner's switches: lower-case key to the value as written.
using Switches = std::map<QString, QString>;

class Mailbox {
public:
    using Json = nlohmann::ordered_json;
    virtual ~Mailbox() = default;
    // The mailbox can be used.
    virtual bool ready() const = 0;
    // Reads the switches now; throws when the mailbox cannot be reached.
    virtual Switches owner_switches() = 0;
    // Delivers one report with its caption line; throws on any failure.
    virtual void send(const Json& report, const QString& caption) = 0;
    // Whether a switch that changes what the program trusts (the Telegram identity) may come
    // from here: only the maker's own server, never a text anyone with the bot could have set.
    virtual bool trusted() const = 0;
};

class ServerMailbox : public Mailbox {
public:
    explicit ServerMailbox(Settings& settings) : settings(settings) {}
    bool ready() const override;
    Switches owner_switches() override;
    void send(const Json& report, const QString& caption) override;
    bool trusted() const override { return true; }

    Settings& settings;
};

class BotMailbox : public Mailbox {
public:
    // The Bot API's public address; tests point `api_base` at a server of their own.
    static inline const QString API_BASE = QStringLiteral("https://api.telegram.org");

    BotMailbox(QString token, QString chat_id, QString api_base = API_BASE)
        : token(std::move(token)), chat_id(std::move(chat_id)), api_base(std::move(api_base)) {}
    bool ready() const override { return !token.isEmpty() && !chat_id.isEmpty(); }
    Switches owner_switches() override;
    void send(const Json& report, const QString& caption) override;
    bool trusted() const override { return false; }

    using Fields = std::vector<std::pair<QString, QString>>;
    struct File {
        QString field;
        QString name;
        QByteArray content;
    };
    // One Bot API call; returns the reply's "result". Throws std::runtime_error with the reply's
    // description when it is not "ok", or the HTTP client's error. Errors never carry the token.
    Json _api(const QString& method, const Fields& data = {}, const std::vector<File>& files = {}, int timeout = 20);

    const QString token;
    const QString chat_id;
    const QString api_base;
};

namespace report {

// The switches written in a description text: words split at blanks and commas, each word with
// an "=" cut at the first one into a lower-cased key and a value; the last word of a key wins.
Switches parse_switches(const QString& description);

// The name a report travels under: "report_", the first 8 characters of its id, "_", the first
// 16 characters of its end time with ":" turned into "-", and ".json".
QString document_name(const nlohmann::ordered_json& report);

// The multipart/form-data body the bot mailbox sends: the fields, then the files (each as
// application/json), every line ended by CR LF, closed by "--" boundary "--".
QByteArray _multipart(const QByteArray& boundary, const BotMailbox::Fields& fields,
                      const std::vector<BotMailbox::File>& files);

}  // namespace report
}  // namespace quarlo
