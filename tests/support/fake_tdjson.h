#pragma once
// A scripted Telegram account behind TDLib's JSON interface, answering with td_api's JSON shapes
// of TDLib 1.8.67: authorization states (phone and code, two-step password, QR link), chats and
// their audio posts, searchChatMessages pages, getMessage, downloadFile with updateFile progress
// into files of its own, errors by TDLib's texts, flood orders, delays, requests never answered,
// and a count of the transfers in flight. Everything above TdJson is the program's own code.
#include "telegram/td_json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>

namespace quarlo::test {

class FakeTdJson : public telegram::TdJson {
public:
    using Json = nlohmann::json;

    struct Post {
        std::int64_t id = 0;  // the server's message id
        double date = 0;      // seconds since 1970
        QString kind = QStringLiteral("audio");  // "audio", "document", "text"
        QString file_name;
        QString mime = QStringLiteral("audio/mpeg");
        QString title;
        QString performer;
        std::int64_t duration = 0;
        QByteArray bytes;        // the file's content
        std::int64_t size = -1;  // the size the message states; -1: that of `bytes`
        std::int64_t file_id = 0;  // given by post()
    };
    struct Chat {
        std::int64_t id = 0;
        QString title;
        QString type = QStringLiteral("chatTypeSupergroup");  // or chatTypeBasicGroup, chatTypePrivate
        bool is_channel = false;
        std::vector<Post> posts;
    };

    FakeTdJson();
    ~FakeTdJson() override;

    // --- the account (set before the program asks; guarded, so tests may change it later) ---
    void add_chat(std::int64_t id, const QString& title, const QString& type = QStringLiteral("chatTypeSupergroup"),
                  bool is_channel = false);
    // Adds a post and gives its file id.
    std::int64_t post(std::int64_t chat, Post p);
    void remove_post(std::int64_t chat, std::int64_t id);
    void set_logged_in(bool on);
    bool logged_in() const;
    void set_login(const QString& phone, const QString& code, const QString& password = {},
                   const QString& code_type = QStringLiteral("authenticationCodeTypeSms"));
    void refuse_api_id(std::int64_t api_id);
    void never_answer(const QString& type);
    void delay(const QString& type, int ms);
    // The next request of this type is told "Too Many Requests: retry after <seconds>".
    void flood_once(const QString& type, int seconds);
    // getChat fails with "Chat not found" until the chat list was loaded.
    void hide_chats_until_loaded(bool on);
    // The next `n` transfers stop half way; the next `m` end with fewer bytes than stated.
    void fail_transfers(int n);
    void short_transfers(int m);
    // Pace of a transfer: bytes per update and milliseconds between updates.
    void pace(int chunk_bytes, int step_ms);
    // A phone that is logged in accepted the login link.
    void scan_qr();
    // TDLib hands out a fresh login link.
    void renew_qr();
    // Hands `text` out from the next receive as it is, before anything else that is due.
    void push_raw(const QByteArray& text);

    // The message JSON of a post, as searchChatMessages and getMessage hand it out.
    Json message(std::int64_t chat, const Post& p) const;

    // --- what the program did ---
    int requests(const QString& type) const;
    std::vector<Json> requests_of(const QString& type) const;
    int transfers_now() const;
    int max_transfers() const;
    int clients_made() const;
    // The last api_id and device model a client was started with.
    std::int64_t last_api_id() const;
    QString last_device() const;

    // --- TdJson ---
    int create_client_id() override;
    void send(int client_id, const QByteArray& request) override;
    QByteArray receive(double timeout) override;
    QByteArray execute(const QByteArray& request) override;

private:
    struct Client {
        int id = 0;
        bool started = false;
        bool closed = false;
        QString state;
        QString db_dir;
        std::int64_t api_id = 0;
        std::set<QString> lists_loaded;
        std::set<std::int64_t> chats_told;
    };
    struct Out {
        double due = 0;
        std::uint64_t seq = 0;
        QByteArray text;
        std::function<void()> before;  // run when the message is handed out
    };

    void handle(Client& c, const Json& req);
    void answer(Client& c, const Json& req, Json body, int extra_ms = 0);
    void error(Client& c, const Json& req, int code, const QString& message);
    void push(Client& c, Json update, double delay_ms = 0, std::function<void()> before = {});
    void set_state(Client& c, const QString& state, Json extra = Json::object());
    Json state_json(const QString& state, const Json& extra) const;
    void tell_chat(Client& c, const Chat& chat);
    Json chat_json(const Chat& chat) const;
    Json message_json(const Chat& chat, const Post& p) const;
    Json file_json(const Post& p, const QString& path, std::int64_t downloaded, bool active, bool done) const;
    void start_transfer(Client& c, const Json& req, const Chat& chat, const Post& p);
    Chat* find_chat(std::int64_t id);
    const Post* find_file(std::int64_t file_id, const Chat** chat) const;
    bool network_refused(Client& c, const Json& req);
    double now_ms() const;

    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Out> out_;
    std::uint64_t seq_ = 0;
    std::map<int, Client> clients_;
    int next_client_ = 0;
    std::vector<Chat> chats_;
    std::int64_t next_file_ = 100;
    bool logged_in_ = false;
    bool refused_key_ = false;
    QString phone_ = QStringLiteral("+972500000000");
    QString code_ = QStringLiteral("12345");
    QString password_;
    QString code_type_ = QStringLiteral("authenticationCodeTypeSms");
    std::set<std::int64_t> bad_ids_;
    std::set<QString> silent_;
    std::map<QString, int> delays_;
    std::map<QString, int> floods_;
    bool hidden_chats_ = false;
    int fail_transfers_ = 0;
    int short_transfers_ = 0;
    int chunk_ = 64 * 1024;
    int step_ms_ = 2;
    int qr_count_ = 0;
    int transfers_ = 0;
    int max_transfers_ = 0;
    std::int64_t last_api_id_ = 0;
    QString last_device_;
    std::vector<Json> sent_;
};

}  // namespace quarlo::test
