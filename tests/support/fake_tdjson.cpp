#include "support/fake_tdjson.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <chrono>

namespace quarlo::test {

namespace {

constexpr int SERVER_SHIFT = 20;

std::string s(const QString& q) { return q.toStdString(); }

}  // namespace

FakeTdJson::FakeTdJson() = default;
FakeTdJson::~FakeTdJson() = default;

double FakeTdJson::now_ms() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// --- the script ----------------------------------------------------------------------------------

void FakeTdJson::add_chat(std::int64_t id, const QString& title, const QString& type, bool is_channel) {
    std::lock_guard hold(mutex_);
    chats_.push_back(Chat{id, title, type, is_channel, {}});
}

std::int64_t FakeTdJson::post(std::int64_t chat, Post p) {
    std::lock_guard hold(mutex_);
    Chat* c = find_chat(chat);
    if (!c) return 0;
    p.file_id = ++next_file_;
    if (p.size < 0) p.size = p.bytes.size();
    // Kept newest first, the order the searches hand them out in.
    const auto at = std::upper_bound(c->posts.begin(), c->posts.end(), p, [](const Post& a, const Post& b) { return a.id > b.id; });
    c->posts.insert(at, p);
    return p.file_id;
}

void FakeTdJson::remove_post(std::int64_t chat, std::int64_t id) {
    std::lock_guard hold(mutex_);
    if (Chat* c = find_chat(chat)) std::erase_if(c->posts, [&](const Post& p) { return p.id == id; });
}

void FakeTdJson::set_logged_in(bool on) {
    std::lock_guard hold(mutex_);
    logged_in_ = on;
}

bool FakeTdJson::logged_in() const {
    std::lock_guard hold(mutex_);
    return logged_in_;
}

void FakeTdJson::set_login(const QString& phone, const QString& code, const QString& password, const QString& code_type) {
    std::lock_guard hold(mutex_);
    phone_ = phone;
    code_ = code;
    password_ = password;
    code_type_ = code_type;
}

void FakeTdJson::refuse_api_id(std::int64_t api_id) {
    std::lock_guard hold(mutex_);
    bad_ids_.insert(api_id);
}

void FakeTdJson::never_answer(const QString& type) {
    std::lock_guard hold(mutex_);
    silent_.insert(type);
}

void FakeTdJson::delay(const QString& type, int ms) {
    std::lock_guard hold(mutex_);
    delays_[type] = ms;
}

void FakeTdJson::flood_once(const QString& type, int seconds) {
    std::lock_guard hold(mutex_);
    floods_[type] = seconds;
}

void FakeTdJson::hide_chats_until_loaded(bool on) {
    std::lock_guard hold(mutex_);
    hidden_chats_ = on;
}

void FakeTdJson::fail_transfers(int n) {
    std::lock_guard hold(mutex_);
    fail_transfers_ = n;
}

void FakeTdJson::short_transfers(int m) {
    std::lock_guard hold(mutex_);
    short_transfers_ = m;
}

void FakeTdJson::pace(int chunk_bytes, int step_ms) {
    std::lock_guard hold(mutex_);
    chunk_ = std::max(1, chunk_bytes);
    step_ms_ = std::max(0, step_ms);
}

void FakeTdJson::scan_qr() {
    std::lock_guard hold(mutex_);
    for (auto& [id, c] : clients_) {
        if (c.state != QLatin1String("authorizationStateWaitOtherDeviceConfirmation")) continue;
        if (password_.isEmpty()) {
            logged_in_ = true;
            set_state(c, QStringLiteral("authorizationStateReady"));
        } else {
            set_state(c, QStringLiteral("authorizationStateWaitPassword"), Json{{"password_hint", ""}});
        }
    }
}

void FakeTdJson::renew_qr() {
    std::lock_guard hold(mutex_);
    for (auto& [id, c] : clients_)
        if (c.state == QLatin1String("authorizationStateWaitOtherDeviceConfirmation"))
            set_state(c, c.state, Json{{"link", "tg://login?token=fake" + std::to_string(++qr_count_)}});
}

int FakeTdJson::requests(const QString& type) const {
    std::lock_guard hold(mutex_);
    return int(std::count_if(sent_.begin(), sent_.end(), [&](const Json& r) { return r.value("@type", "") == s(type); }));
}

std::vector<FakeTdJson::Json> FakeTdJson::requests_of(const QString& type) const {
    std::lock_guard hold(mutex_);
    std::vector<Json> out;
    for (const Json& r : sent_)
        if (r.value("@type", "") == s(type)) out.push_back(r);
    return out;
}

int FakeTdJson::transfers_now() const {
    std::lock_guard hold(mutex_);
    return transfers_;
}

int FakeTdJson::max_transfers() const {
    std::lock_guard hold(mutex_);
    return max_transfers_;
}

int FakeTdJson::clients_made() const {
    std::lock_guard hold(mutex_);
    return next_client_;
}

std::int64_t FakeTdJson::last_api_id() const {
    std::lock_guard hold(mutex_);
    return last_api_id_;
}

QString FakeTdJson::last_device() const {
    std::lock_guard hold(mutex_);
    return last_device_;
}

// --- TdJson --------------------------------------------------------------------------------------

int FakeTdJson::create_client_id() {
    std::lock_guard hold(mutex_);
    const int id = ++next_client_;
    clients_[id].id = id;
    return id;
}

void FakeTdJson::send(int client_id, const QByteArray& request) {
    std::lock_guard hold(mutex_);
    const Json req = Json::parse(request.toStdString(), nullptr, false);
    const auto it = clients_.find(client_id);
    if (it == clients_.end() || req.is_discarded()) return;
    sent_.push_back(req);
    Client& c = it->second;
    if (!c.started) {
        c.started = true;
        set_state(c, QStringLiteral("authorizationStateWaitTdlibParameters"));
    }
    handle(c, req);
    cv_.notify_all();
}

QByteArray FakeTdJson::receive(double timeout) {
    std::unique_lock hold(mutex_);
    const std::chrono::steady_clock::time_point deadline =
        std::chrono::steady_clock::now() +
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(timeout));
    for (;;) {
        const auto first = std::min_element(out_.begin(), out_.end(), [](const Out& a, const Out& b) {
            return a.due < b.due || (a.due == b.due && a.seq < b.seq);
        });
        if (first != out_.end() && first->due <= now_ms()) {
            Out o = std::move(*first);
            out_.erase(first);
            if (o.before) o.before();
            return o.text;
        }
        if (std::chrono::steady_clock::now() >= deadline) return {};
        std::chrono::steady_clock::time_point wake = deadline;
        if (first != out_.end()) {
            const auto due = std::chrono::steady_clock::time_point(
                std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double, std::milli>(first->due)));
            wake = std::min(wake, due);
        }
        cv_.wait_until(hold, wake);
    }
}

QByteArray FakeTdJson::execute(const QByteArray& request) {
    const Json req = Json::parse(request.toStdString(), nullptr, false);
    if (req.is_discarded()) return R"({"@type":"error","code":400,"message":"Bad request"})";
    if (req.value("@type", "") == "getOption") return R"({"@type":"optionValueString","value":"1.8.67"})";
    return R"({"@type":"ok"})";
}

// --- answers -------------------------------------------------------------------------------------

void FakeTdJson::answer(Client& c, const Json& req, Json body, int extra_ms) {
    if (const auto extra = req.find("@extra"); extra != req.end()) body["@extra"] = *extra;
    const auto d = delays_.find(QString::fromStdString(req.value("@type", "")));
    push(c, std::move(body), (d == delays_.end() ? 0 : d->second) + extra_ms);
}

void FakeTdJson::error(Client& c, const Json& req, int code, const QString& message) {
    answer(c, req, Json{{"@type", "error"}, {"code", code}, {"message", s(message)}});
}

void FakeTdJson::push_raw(const QByteArray& text) {
    std::lock_guard hold(mutex_);
    out_.push_back(Out{0, ++seq_, text, {}});
    cv_.notify_all();
}

void FakeTdJson::push(Client& c, Json update, double delay_ms, std::function<void()> before) {
    update["@client_id"] = c.id;
    out_.push_back(Out{now_ms() + delay_ms, ++seq_, QByteArray::fromStdString(update.dump()), std::move(before)});
    cv_.notify_all();
}

FakeTdJson::Json FakeTdJson::state_json(const QString& state, const Json& extra) const {
    Json st = extra;
    st["@type"] = s(state);
    return st;
}

void FakeTdJson::set_state(Client& c, const QString& state, Json extra) {
    c.state = state;
    if (state == QLatin1String("authorizationStateClosed")) c.closed = true;
    push(c, Json{{"@type", "updateAuthorizationState"}, {"authorization_state", state_json(state, extra)}});
}

FakeTdJson::Chat* FakeTdJson::find_chat(std::int64_t id) {
    for (Chat& c : chats_)
        if (c.id == id) return &c;
    return nullptr;
}

const FakeTdJson::Post* FakeTdJson::find_file(std::int64_t file_id, const Chat** chat) const {
    for (const Chat& c : chats_)
        for (const Post& p : c.posts)
            if (p.file_id == file_id) {
                if (chat) *chat = &c;
                return &p;
            }
    return nullptr;
}

FakeTdJson::Json FakeTdJson::chat_json(const Chat& chat) const {
    Json type{{"@type", s(chat.type)}};
    if (chat.type == QLatin1String("chatTypeSupergroup")) {
        type["supergroup_id"] = -chat.id;
        type["is_channel"] = chat.is_channel;
    } else if (chat.type == QLatin1String("chatTypeBasicGroup")) {
        type["basic_group_id"] = -chat.id;
    } else {
        type["user_id"] = chat.id;
    }
    return Json{{"@type", "chat"}, {"id", chat.id}, {"type", type}, {"title", s(chat.title)}};
}

void FakeTdJson::tell_chat(Client& c, const Chat& chat) {
    if (!c.chats_told.insert(chat.id).second) return;
    push(c, Json{{"@type", "updateNewChat"}, {"chat", chat_json(chat)}});
}

FakeTdJson::Json FakeTdJson::file_json(const Post& p, const QString& path, std::int64_t downloaded, bool active,
                                       bool done) const {
    return Json{{"@type", "file"},
                {"id", p.file_id},
                {"size", p.size},
                {"expected_size", p.size},
                {"local",
                 {{"@type", "localFile"},
                  {"path", s(path)},
                  {"can_be_downloaded", true},
                  {"is_downloading_active", active},
                  {"is_downloading_completed", done},
                  {"download_offset", 0},
                  {"downloaded_prefix_size", downloaded},
                  {"downloaded_size", downloaded}}},
                {"remote", {{"@type", "remoteFile"}, {"id", "remote" + std::to_string(p.file_id)}, {"is_uploading_completed", true}}}};
}

FakeTdJson::Json FakeTdJson::message_json(const Chat& chat, const Post& p) const {
    Json content;
    const Json file = file_json(p, QString(), 0, false, false);
    if (p.kind == QLatin1String("audio")) {
        content = Json{{"@type", "messageAudio"},
                       {"audio",
                        {{"@type", "audio"},
                         {"duration", p.duration},
                         {"title", s(p.title)},
                         {"performer", s(p.performer)},
                         {"file_name", s(p.file_name)},
                         {"mime_type", s(p.mime)},
                         {"audio", file}}},
                       {"caption", {{"@type", "formattedText"}, {"text", ""}}}};
    } else if (p.kind == QLatin1String("document")) {
        content = Json{{"@type", "messageDocument"},
                       {"document", {{"@type", "document"}, {"file_name", s(p.file_name)}, {"mime_type", s(p.mime)}, {"document", file}}},
                       {"caption", {{"@type", "formattedText"}, {"text", ""}}}};
    } else {
        content = Json{{"@type", "messageText"}, {"text", {{"@type", "formattedText"}, {"text", s(p.title)}}}};
    }
    return Json{{"@type", "message"},
                {"id", p.id << SERVER_SHIFT},
                {"chat_id", chat.id},
                {"date", std::int64_t(p.date)},
                {"content", content}};
}

FakeTdJson::Json FakeTdJson::message(std::int64_t chat, const Post& p) const {
    Chat c;
    c.id = chat;
    return message_json(c, p);
}

bool FakeTdJson::network_refused(Client& c, const Json& req) {
    if (!bad_ids_.count(c.api_id)) return false;
    error(c, req, 400, QStringLiteral("API_ID_INVALID"));
    return true;
}

void FakeTdJson::start_transfer(Client& c, const Json& req, const Chat& chat, const Post& p) {
    const QString dir = c.db_dir + QStringLiteral("/music");
    QDir().mkpath(dir);
    const QString path = dir + QStringLiteral("/") + QString::number(p.file_id) + QStringLiteral(".bin");
    QFile::remove(path);
    const bool fails = fail_transfers_ > 0 && fail_transfers_--;
    const bool shorter = !fails && short_transfers_ > 0 && short_transfers_--;
    ++transfers_;
    max_transfers_ = std::max(max_transfers_, transfers_);
    answer(c, req, file_json(p, path, 0, true, false));
    const QByteArray bytes = shorter ? p.bytes.left(p.bytes.size() / 2) : p.bytes;
    const std::int64_t stop_at = fails ? bytes.size() / 2 : bytes.size();
    std::int64_t at = 0;
    int step = 0;
    for (;;) {
        const std::int64_t next = std::min<std::int64_t>(stop_at, at + chunk_);
        const QByteArray piece = bytes.mid(at, next - at);
        const bool last = next >= stop_at;
        Json f = file_json(p, path, next, !last, last && !fails);
        std::function<void()> before = [this, path, piece, last] {
            QFile out(path);
            if (out.open(QIODevice::Append)) out.write(piece);
            if (last) --transfers_;
        };
        push(c, Json{{"@type", "updateFile"}, {"file", f}}, double(++step) * step_ms_, std::move(before));
        at = next;
        if (last) break;
    }
}

void FakeTdJson::handle(Client& c, const Json& req) {
    const QString type = QString::fromStdString(req.value("@type", ""));
    if (silent_.count(type)) return;
    if (c.closed) return error(c, req, 500, QStringLiteral("Request aborted"));
    if (const auto f = floods_.find(type); f != floods_.end()) {
        const int secs = f->second;
        floods_.erase(f);
        return error(c, req, 429, QStringLiteral("Too Many Requests: retry after %1").arg(secs));
    }

    if (type == QLatin1String("getOption")) return answer(c, req, Json{{"@type", "optionValueString"}, {"value", "1.8.67"}});
    if (type == QLatin1String("setTdlibParameters")) {
        if (c.state != QLatin1String("authorizationStateWaitTdlibParameters"))
            return error(c, req, 400, QStringLiteral("Unexpected setTdlibParameters"));
        c.db_dir = QString::fromStdString(req.value("database_directory", ""));
        c.api_id = req.value("api_id", std::int64_t(0));
        last_api_id_ = c.api_id;
        last_device_ = QString::fromStdString(req.value("device_model", ""));
        if (c.api_id <= 0 || req.value("api_hash", "").empty()) return error(c, req, 400, QStringLiteral("Valid api_id must be provided"));
        // The key the folder was made with, kept in the folder as TDLib keeps its database there.
        QDir().mkpath(c.db_dir);
        QFile keyfile(c.db_dir + QStringLiteral("/fake_td.key"));
        const QByteArray key = QByteArray::fromStdString(req.value("database_encryption_key", ""));
        if (keyfile.exists()) {
            keyfile.open(QIODevice::ReadOnly);
            if (keyfile.readAll() != key) {
                refused_key_ = true;
                return error(c, req, 401, QStringLiteral("Wrong database encryption key"));
            }
        } else {
            keyfile.open(QIODevice::WriteOnly);
            keyfile.write(key);
            // A folder started afresh after its key was refused holds no login.
            if (refused_key_) logged_in_ = false;
        }
        answer(c, req, Json{{"@type", "ok"}});
        set_state(c, logged_in_ ? QStringLiteral("authorizationStateReady") : QStringLiteral("authorizationStateWaitPhoneNumber"));
        push(c, Json{{"@type", "updateConnectionState"}, {"state", {{"@type", "connectionStateReady"}}}});
        return;
    }
    if (type == QLatin1String("close")) {
        answer(c, req, Json{{"@type", "ok"}});
        set_state(c, QStringLiteral("authorizationStateClosing"));
        set_state(c, QStringLiteral("authorizationStateClosed"));
        return;
    }
    if (network_refused(c, req)) return;
    if (type == QLatin1String("getCountryCode")) return answer(c, req, Json{{"@type", "text"}, {"text", "IL"}});
    if (type == QLatin1String("setAuthenticationPhoneNumber")) {
        if (QString::fromStdString(req.value("phone_number", "")) != phone_)
            return error(c, req, 400, QStringLiteral("PHONE_NUMBER_INVALID"));
        answer(c, req, Json{{"@type", "ok"}});
        return set_state(c, QStringLiteral("authorizationStateWaitCode"),
                         Json{{"code_info",
                               {{"@type", "authenticationCodeInfo"},
                                {"phone_number", s(phone_)},
                                {"type", {{"@type", s(code_type_)}, {"length", 5}}},
                                {"timeout", 60}}}});
    }
    if (type == QLatin1String("checkAuthenticationCode")) {
        if (c.state != QLatin1String("authorizationStateWaitCode"))
            return error(c, req, 400, QStringLiteral("Call to checkAuthenticationCode unexpected"));
        if (QString::fromStdString(req.value("code", "")) != code_) return error(c, req, 400, QStringLiteral("PHONE_CODE_INVALID"));
        answer(c, req, Json{{"@type", "ok"}});
        if (!password_.isEmpty()) return set_state(c, QStringLiteral("authorizationStateWaitPassword"), Json{{"password_hint", ""}});
        logged_in_ = true;
        return set_state(c, QStringLiteral("authorizationStateReady"));
    }
    if (type == QLatin1String("checkAuthenticationPassword")) {
        if (QString::fromStdString(req.value("password", "")) != password_)
            return error(c, req, 400, QStringLiteral("PASSWORD_HASH_INVALID"));
        answer(c, req, Json{{"@type", "ok"}});
        logged_in_ = true;
        return set_state(c, QStringLiteral("authorizationStateReady"));
    }
    if (type == QLatin1String("requestQrCodeAuthentication")) {
        answer(c, req, Json{{"@type", "ok"}});
        return set_state(c, QStringLiteral("authorizationStateWaitOtherDeviceConfirmation"),
                         Json{{"link", "tg://login?token=fake" + std::to_string(++qr_count_)}});
    }
    if (c.state != QLatin1String("authorizationStateReady")) return error(c, req, 401, QStringLiteral("Unauthorized"));

    if (type == QLatin1String("loadChats")) {
        const QString list = QString::fromStdString(req.value("chat_list", Json::object()).value("@type", ""));
        if (c.lists_loaded.count(list)) return error(c, req, 404, QStringLiteral("Not Found"));
        c.lists_loaded.insert(list);
        if (list == QLatin1String("chatListMain"))
            for (const Chat& chat : chats_) tell_chat(c, chat);
        return answer(c, req, Json{{"@type", "ok"}});
    }
    if (type == QLatin1String("getChats")) {
        Json ids = Json::array();
        if (c.lists_loaded.count(QString::fromStdString(req.value("chat_list", Json::object()).value("@type", ""))) &&
            req.value("chat_list", Json::object()).value("@type", "") == "chatListMain")
            for (const Chat& chat : chats_) ids.push_back(chat.id);
        return answer(c, req, Json{{"@type", "chats"}, {"total_count", ids.size()}, {"chat_ids", ids}});
    }
    if (type == QLatin1String("getChat")) {
        const Chat* chat = find_chat(req.value("chat_id", std::int64_t(0)));
        if (!chat || (hidden_chats_ && !c.lists_loaded.count(QStringLiteral("chatListMain"))))
            return error(c, req, 400, QStringLiteral("Chat not found"));
        tell_chat(c, *chat);
        return answer(c, req, chat_json(*chat));
    }
    if (type == QLatin1String("searchChatMessages")) {
        const Chat* chat = find_chat(req.value("chat_id", std::int64_t(0)));
        if (!chat) return error(c, req, 400, QStringLiteral("Chat not found"));
        const std::string filter = req.value("filter", Json::object()).value("@type", "");
        const std::int64_t from = req.value("from_message_id", std::int64_t(0));
        const int limit = std::clamp(req.value("limit", 100), 1, 100);
        // From the first post at or below from_message_id, newest first.
        auto it = chat->posts.begin();
        if (from != 0)
            it = std::lower_bound(chat->posts.begin(), chat->posts.end(), from,
                                  [](const Post& p, std::int64_t f) { return (p.id << SERVER_SHIFT) > f; });
        Json messages = Json::array();
        std::int64_t last = 0;
        bool more = false;
        for (; it != chat->posts.end(); ++it) {
            const Post& p = *it;
            const bool kind_ok = (filter == "searchMessagesFilterAudio" && p.kind == QLatin1String("audio")) ||
                                 (filter == "searchMessagesFilterDocument" && p.kind == QLatin1String("document")) ||
                                 filter.empty();
            if (!kind_ok) continue;
            if (int(messages.size()) == limit) {
                more = true;
                break;
            }
            messages.push_back(message_json(*chat, p));
            last = p.id;
        }
        const std::int64_t next = more ? (last << SERVER_SHIFT) - 1 : 0;
        return answer(c, req, Json{{"@type", "foundChatMessages"}, {"total_count", messages.size()}, {"messages", messages},
                                   {"next_from_message_id", next}});
    }
    if (type == QLatin1String("getMessage")) {
        const Chat* chat = find_chat(req.value("chat_id", std::int64_t(0)));
        const std::int64_t id = req.value("message_id", std::int64_t(0)) >> SERVER_SHIFT;
        if (chat)
            for (const Post& p : chat->posts)
                if (p.id == id) return answer(c, req, message_json(*chat, p));
        return error(c, req, 404, QStringLiteral("Not Found"));
    }
    if (type == QLatin1String("downloadFile")) {
        const Chat* chat = nullptr;
        const Post* p = find_file(req.value("file_id", std::int64_t(0)), &chat);
        if (!p) return error(c, req, 400, QStringLiteral("Invalid file identifier"));
        return start_transfer(c, req, *chat, *p);
    }
    if (type == QLatin1String("deleteFile")) {
        const Post* p = find_file(req.value("file_id", std::int64_t(0)), nullptr);
        if (p) QFile::remove(c.db_dir + QStringLiteral("/music/") + QString::number(p->file_id) + QStringLiteral(".bin"));
        return answer(c, req, Json{{"@type", "ok"}});
    }
    error(c, req, 400, QStringLiteral("Unknown request %1").arg(type));
}

}  // namespace quarlo::test
