#include "telegram/tg_client.h"

#include "telegram/tg_errors.h"
#include "telegram/tg_log.h"
#include "util/json_parse.h"
#include "util/log.h"

#include <chrono>

namespace quarlo::telegram {

double steady_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Json parse_answer(const QByteArray& text) {
    return json_parse::bounded_or_discarded<Json>(text.constData(), text.constData() + text.size());
}

// --- the hub -------------------------------------------------------------------------------------

TdHub::TdHub(std::shared_ptr<TdJson> td, Loop& loop) : td_(std::move(td)), loop_(loop) {
    reader_ = std::thread([this] { read(); });
}

TdHub::~TdHub() { stop(); }

void TdHub::stop() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
}

void TdHub::read() {
    while (!stop_) {
        QByteArray text;
        try {
            text = td_->receive(0.2);
        } catch (...) {
            log::error_current(lcTelegram(), QStringLiteral("telegram receive"));
            continue;
        }
        if (text.isEmpty()) continue;
        Json message = parse_answer(text);
        if (message.is_discarded() || !message.is_object()) {
            qCWarning(lcTelegram, "telegram: a malformed answer of the library was ignored");
            continue;
        }
        const auto cid = message.find("@client_id");
        const int client_id = cid != message.end() && cid->is_number_integer() ? cid->get<int>() : 0;
        if (client_id == 0) continue;  // answers of execute and global updates concern no client
        loop_.post([this, client_id, m = std::move(message)]() mutable { dispatch(client_id, std::move(m)); });
    }
}

void TdHub::dispatch(int client_id, Json message) {
    const auto it = clients_.find(client_id);
    if (it == clients_.end()) return;
    try {
        it->second->on_message(std::move(message));
    } catch (...) {
        log::error_current(lcTelegram(), QStringLiteral("telegram: an answer of the library could not be read"));
    }
}

void TdHub::attach(int client_id, TdClient* client) { clients_[client_id] = client; }

void TdHub::detach(int client_id) { clients_.erase(client_id); }

// --- one client ----------------------------------------------------------------------------------

TdClient::TdClient(TdHub& hub, Loop& loop, ClientConfig config)
    : hub_(hub), loop_(loop), config_(std::move(config)), state_changed_(loop), files_changed_(loop) {
    id_ = hub_.td().create_client_id();
    hub_.attach(id_, this);
}

TdClient::~TdClient() { hub_.detach(id_); }

QString TdClient::auth_state() const {
    if (!auth_state_.is_object()) return {};
    return QString::fromStdString(auth_state_.value("@type", std::string()));
}

void TdClient::send(const Json& request) { hub_.td().send(id_, QByteArray::fromStdString(request.dump())); }

Json TdClient::parameters() const {
    return Json{{"@type", "setTdlibParameters"},
                {"use_test_dc", false},
                {"database_directory", config_.database_dir.toStdString()},
                {"files_directory", ""},
                {"database_encryption_key", config_.database_key.toBase64().toStdString()},
                {"use_file_database", true},
                {"use_chat_info_database", true},
                {"use_message_database", true},
                {"use_secret_chats", false},
                {"api_id", config_.app.api_id},
                {"api_hash", config_.app.api_hash.toStdString()},
                {"system_language_code", "he"},
                {"device_model", config_.device_model.toStdString()},
                {"system_version", ""},
                {"application_version", config_.app_version.toStdString()}};
}

auto TdClient::raw(Json request, int timeout_ms) {
    struct Awaiter {
        TdClient& c;
        Json request;
        int ms;
        std::shared_ptr<Pending> slot = std::make_shared<Pending>();
        // A closed client sends nothing: the request fails at once instead of waiting for an
        // answer that never comes.
        bool await_ready() const noexcept { return c.closed_; }
        void await_suspend(std::coroutine_handle<> h) {
            slot->h = h;
            const std::uint64_t extra = ++c.next_extra_;
            c.pending_[extra] = slot;
            request["@extra"] = extra;
            c.send(request);
            if (ms >= 0) {
                c.loop_.after(ms, [s = slot] {
                    if (s->done) return;
                    s->done = true;
                    s->timed_out = true;
                    s->h.resume();
                });
            }
        }
        Json await_resume() {
            if (!slot->done || slot->aborted) throw TgConnectionError("the Telegram client is closed");
            if (slot->timed_out) throw TgTimeout("Telegram did not answer in time");
            return std::move(slot->answer);
        }
    };
    return Awaiter{*this, std::move(request), timeout_ms};
}

Task<Json> TdClient::request(Json request, int timeout_ms) {
    for (;;) {
        Json answer = co_await raw(request, timeout_ms);
        if (answer.value("@type", std::string()) != "error") co_return answer;
        const int code = answer.value("code", 0);
        const QString message = QString::fromStdString(answer.value("message", std::string()));
        const int wait = flood_seconds(message);
        if (wait >= 0 && wait <= 120) {
            qCInfo(lcTelegram, "telegram: asked to wait %d s before the next request", wait);
            co_await loop_.sleep(wait * 1000);
            continue;
        }
        throw TgError(error_kind(code, message), code, message);
    }
}

Task<bool> TdClient::wait_state_change(QString state, int ms) {
    const double deadline = steady_now() + ms / 1000.0;
    while (auth_state() == state) {
        const int left = int((deadline - steady_now()) * 1000);
        if (left <= 0) co_return false;
        co_await state_changed_.wait(left);
    }
    co_return true;
}

Task<void> TdClient::connect() {
    if (!started_) {
        started_ = true;
        // Any request starts a client; TDLib then asks for its parameters.
        send(Json{{"@type", "getOption"}, {"name", "version"}});
    }
    const bool started = co_await wait_state_change(QString(), 30000);
    if (!started) throw TgTimeout("the Telegram library did not start");
    if (auth_state() == QLatin1String("authorizationStateWaitTdlibParameters")) {
        co_await request(parameters(), 60000);
        const bool taken = co_await wait_state_change(QStringLiteral("authorizationStateWaitTdlibParameters"), 30000);
        if (!taken) throw TgTimeout("the Telegram library did not take its parameters");
    }
    if (closed_) throw TgConnectionError("the Telegram client is closed");
    connected_ = true;
}

void TdClient::abort_pending() {
    std::vector<std::shared_ptr<Pending>> slots;
    for (const auto& entry : pending_) slots.push_back(entry.second);
    pending_.clear();
    if (slots.empty()) return;
    // Resumed from the loop, not from inside the message that closed the client.
    loop_.after(0, [slots = std::move(slots)] {
        for (const std::shared_ptr<Pending>& s : slots) {
            if (s->done) continue;
            s->done = true;
            s->aborted = true;
            s->h.resume();
        }
    });
}

Task<void> TdClient::close() {
    if (closed_ || !started_) {
        closed_ = true;
        co_return;
    }
    send(Json{{"@type", "close"}});
    const double deadline = steady_now() + 30.0;
    while (!closed_) {
        const int left = int((deadline - steady_now()) * 1000);
        if (left <= 0) {
            qCWarning(lcTelegram, "telegram: the client did not close within 30 s");
            break;
        }
        co_await state_changed_.wait(left);
    }
    connected_ = false;
}

Task<bool> TdClient::wait_online(int ms) {
    const double deadline = steady_now() + ms / 1000.0;
    while (!online_ && !closed_) {
        const int left = int((deadline - steady_now()) * 1000);
        if (left <= 0) co_return false;
        co_await state_changed_.wait(left);
    }
    co_return online_;
}

std::optional<Json> TdClient::file(std::int64_t file_id) const {
    const auto it = files_.find(file_id);
    if (it == files_.end()) return std::nullopt;
    return it->second.second;
}

std::uint64_t TdClient::file_pushes(std::int64_t file_id) const {
    const auto it = files_.find(file_id);
    return it == files_.end() ? 0 : it->second.first;
}

void TdClient::on_message(Json message) {
    if (const auto extra = message.find("@extra"); extra != message.end()) {
        if (!extra->is_number_unsigned() && !extra->is_number_integer()) return;
        const auto it = pending_.find(extra->get<std::uint64_t>());
        if (it == pending_.end()) return;
        const std::shared_ptr<Pending> slot = it->second;
        pending_.erase(it);
        if (slot->done) return;  // it timed out already
        slot->done = true;
        slot->answer = std::move(message);
        slot->h.resume();
        return;
    }
    const std::string type = message.value("@type", std::string());
    if (type == "updateAuthorizationState") {
        const auto st = message.find("authorization_state");
        if (st == message.end() || !st->is_object()) return;
        auth_state_ = *st;
        auth_since_ = steady_now();
        if (auth_state() == QLatin1String("authorizationStateClosed")) {
            closed_ = true;
            connected_ = false;
            abort_pending();
        }
        state_changed_.notify();
    } else if (type == "updateFile") {
        const auto f = message.find("file");
        if (f == message.end() || !f->is_object() || !f->contains("id")) return;
        auto& slot = files_[f->at("id").get<std::int64_t>()];
        slot = {slot.first + 1, *f};
        files_changed_.notify();
    } else if (type == "updateConnectionState") {
        const auto st = message.find("state");
        online_ = st != message.end() && st->is_object() && st->value("@type", std::string()) == "connectionStateReady";
        state_changed_.notify();
    } else if (type == "updateNewChat") {
        const auto chat = message.find("chat");
        if (chat == message.end() || !chat->is_object()) return;
        ChatInfo info;
        info.title = QString::fromStdString(chat->value("title", std::string()));
        if (const auto t = chat->find("type"); t != chat->end() && t->is_object()) {
            info.type = QString::fromStdString(t->value("@type", std::string()));
            info.is_channel = t->value("is_channel", false);
        }
        chats_[chat->value("id", std::int64_t(0))] = info;
    } else if (type == "updateChatTitle") {
        const auto it = chats_.find(message.value("chat_id", std::int64_t(0)));
        if (it != chats_.end()) it->second.title = QString::fromStdString(message.value("title", std::string()));
    }
}

}  // namespace quarlo::telegram
