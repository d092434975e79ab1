#pragma once
// One TDLib client on the Telegram thread: its start with the program's parameters, its
// requests (each answer found again by its "@extra" number), the authorization state and file
// progress that TDLib pushes, the chats it has told of, and its close. The one reader of TDLib's
// stream (TdHub) hands every answer and update to the loop, where the client lives.
#include "telegram/td_json.h"
#include "telegram/tg_loop.h"
#include "telegram/tg_task.h"
#include "telegram/tgkeys.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

namespace quarlo::telegram {

using Json = nlohmann::json;

class TdClient;

// One answer or update of the library as JSON: a discarded value when it is not JSON or nests
// deeper than any answer of the library does (the deeper levels would be copied and compared by
// recursion later, out of any handler's reach).
Json parse_answer(const QByteArray& text);

// Reads TDLib's one stream on a thread of its own (TDLib allows a single reader) and hands each
// answer or update to the client it belongs to, on the loop.
class TdHub {
public:
    TdHub(std::shared_ptr<TdJson> td, Loop& loop);
    ~TdHub();
    TdHub(const TdHub&) = delete;
    TdHub& operator=(const TdHub&) = delete;

    TdJson& td() { return *td_; }
    // Stops reading; nothing more reaches the loop afterwards.
    void stop();
    // Loop thread only.
    void attach(int client_id, TdClient* client);
    void detach(int client_id);

private:
    void read();
    void dispatch(int client_id, Json message);

    std::shared_ptr<TdJson> td_;
    Loop& loop_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::map<int, TdClient*> clients_;
};

struct ClientConfig {
    QString database_dir;     // TDLib's own folder (the session)
    QByteArray database_key;  // raw bytes of the key that encrypts TDLib's database
    tgkeys::AppKey app;
    QString app_version;
    QString device_model = QStringLiteral("DJ Sorvane");
};

// What TDLib told of a chat.
struct ChatInfo {
    QString title;
    QString type;  // "chatTypePrivate", "chatTypeBasicGroup", "chatTypeSupergroup", "chatTypeSecret"
    bool is_channel = false;
};

// A server message id from TDLib's id and back: TDLib keeps the server's id in the high bits.
inline std::int64_t server_id(std::int64_t td_id) { return td_id >> 20; }
inline std::int64_t td_id(std::int64_t server) { return server << 20; }

class TdClient {
public:
    TdClient(TdHub& hub, Loop& loop, ClientConfig config);
    ~TdClient();
    TdClient(const TdClient&) = delete;
    TdClient& operator=(const TdClient&) = delete;

    const ClientConfig& config() const { return config_; }
    int id() const { return id_; }

    // Starts the client and hands it its parameters; ends once TDLib has taken them. A refused
    // database key ends with TgError "Wrong database encryption key".
    Task<void> connect();
    bool is_connected() const { return connected_ && !closed_; }
    // Closes the client and waits until TDLib says it is closed (at most 30 s).
    Task<void> close();
    bool closed() const { return closed_; }

    // Sends a request and gives its answer. An error answer is thrown as TgError; a flood order
    // of up to 120 s is waited out on the loop and the request sent again. With `timeout_ms` >= 0
    // a request that stays unanswered that long ends with TgTimeout.
    Task<Json> request(Json request, int timeout_ms = -1);

    // The authorization state TDLib pushed last ("" before the first) and when it arrived.
    QString auth_state() const;
    const Json& auth_state_object() const { return auth_state_; }
    double auth_state_since() const { return auth_since_; }
    Notifier& state_changed() { return state_changed_; }
    // Waits until the state is no longer `state` (or `ms` passed); false on time-out.
    Task<bool> wait_state_change(QString state, int ms);

    // The last file object TDLib pushed for this file id.
    // True while TDLib says it is connected to Telegram.
    bool online() const { return online_; }
    // Waits at most `ms` until TDLib is connected; false when it is not by then.
    Task<bool> wait_online(int ms);

    // The last file object TDLib pushed for this file id, with the number of pushes for it so
    // far (a caller tells an old state from a new one by it).
    std::optional<Json> file(std::int64_t file_id) const;
    std::uint64_t file_pushes(std::int64_t file_id) const;
    Notifier& files_changed() { return files_changed_; }

    const std::map<std::int64_t, ChatInfo>& chats() const { return chats_; }

    // One answer or update from the hub; loop thread.
    void on_message(Json message);

private:
    struct Pending {
        std::coroutine_handle<> h;
        Json answer;
        bool done = false;
        bool timed_out = false;
        bool aborted = false;  // the client closed before the answer came
    };
    auto raw(Json request, int timeout_ms);
    // Ends every waiting request with "closed": a closed client answers nothing more.
    void abort_pending();
    void send(const Json& request);
    Json parameters() const;

    TdHub& hub_;
    Loop& loop_;
    ClientConfig config_;
    int id_ = 0;
    bool started_ = false;
    bool connected_ = false;
    bool closed_ = false;
    bool online_ = false;
    std::uint64_t next_extra_ = 0;
    std::map<std::uint64_t, std::shared_ptr<Pending>> pending_;
    Json auth_state_;
    double auth_since_ = 0.0;
    Notifier state_changed_;
    Notifier files_changed_;
    std::map<std::int64_t, std::pair<std::uint64_t, Json>> files_;
    std::map<std::int64_t, ChatInfo> chats_;
};

// Steady seconds, the clock of deadlines on the loop.
double steady_now();

}  // namespace quarlo::telegram
