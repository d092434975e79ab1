// The source's link to Telegram: one TDLib client on the first application identity Telegram
// accepts, and the login steps of the connection window (QR code, phone and code, two-step
// password), the record of the login kind, and the list of the account's groups.
#include "telegram/telegram_source.h"

#include "core/settings.h"
#include "telegram/ports.h"
#include "telegram/tg_log.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/native_path.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <openssl/rand.h>

#include <algorithm>
#include <set>

namespace quarlo {

using namespace telegram;

namespace {

const QString READY = QStringLiteral("authorizationStateReady");
const QString WAIT_PHONE = QStringLiteral("authorizationStateWaitPhoneNumber");
const QString WAIT_CODE = QStringLiteral("authorizationStateWaitCode");
const QString WAIT_PASSWORD = QStringLiteral("authorizationStateWaitPassword");
const QString WAIT_QR = QStringLiteral("authorizationStateWaitOtherDeviceConfirmation");
constexpr int REQUEST_MS = 60000;
// TDLib renews a login link about every 30 s; each one is shown for that long.
constexpr double QR_LIFE = 30.0;

// The name a code kind goes by in the program's log and in its "other:" answers.
QString code_type_name(const Json& type) {
    // Json() stands in for a missing "type" or "next_type", so a code with no follow-up kind reads
    // "None".
    if (!type.is_object()) return QStringLiteral("None");
    const QString td = QString::fromStdString(type.value("@type", std::string()));
    static const std::pair<const char*, const char*> names[] = {
        {"authenticationCodeTypeTelegramMessage", "SentCodeTypeApp"},
        {"authenticationCodeTypeSms", "SentCodeTypeSms"},
        {"authenticationCodeTypeFragment", "SentCodeTypeFragmentSms"},
        {"authenticationCodeTypeFirebaseAndroid", "SentCodeTypeFirebaseSms"},
        {"authenticationCodeTypeFirebaseIos", "SentCodeTypeFirebaseSms"},
        {"authenticationCodeTypeCall", "SentCodeTypeCall"},
        {"authenticationCodeTypeFlashCall", "SentCodeTypeFlashCall"},
        {"authenticationCodeTypeMissedCall", "SentCodeTypeMissedCall"},
    };
    for (const auto& [from, to] : names)
        if (td == QLatin1String(from)) return QString::fromLatin1(to);
    const QString prefix = QStringLiteral("authenticationCodeType");
    // A kind missing from the table keeps its own ending: "authenticationCodeTypeSmsWord" becomes
    // "SentCodeTypeSmsWord". A name without the prefix is given back unchanged.
    return td.startsWith(prefix) ? QStringLiteral("SentCodeType") + td.mid(prefix.size()) : td;
}

// Narrows a code name to "app", "sms", "call" or "email". send_code also passes the bare name of
// an unexpected state through here, so an account that is already logged in gives
// "other:authorizationStateReady".
QString code_kind(const QString& name) {
    static const std::pair<const char*, const char*> kinds[] = {
        {"SentCodeTypeApp", "app"},         {"SentCodeTypeSms", "sms"},
        {"SentCodeTypeFragmentSms", "sms"}, {"SentCodeTypeFirebaseSms", "sms"},
        {"SentCodeTypeCall", "call"},       {"SentCodeTypeFlashCall", "call"},
        {"SentCodeTypeMissedCall", "call"}, {"SentCodeTypeEmailCode", "email"},
    };
    for (const auto& [from, to] : kinds)
        if (name == QLatin1String(from)) return QString::fromLatin1(to);
    return QStringLiteral("other:") + name;
}

}  // namespace

// --- the client --------------------------------------------------------------------------------

QByteArray TelegramSource::_database_key() {
    // A stored key counts only when it is strict base64 of exactly 32 bytes. Anything else is
    // replaced by a new random key, which cannot open a session folder written under the old one;
    // _open_client deals with that refusal.
    const auto stored = QByteArray::fromBase64Encoding(settings.text("tg_db_key").toLatin1(),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (stored && stored.decoded.size() == 32) return stored.decoded;
    QByteArray key(32, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), int(key.size())) != 1)
        throw std::runtime_error("no secure random bytes for the Telegram database key");
    // Stored before it is used, so the folder created with this key can be opened again at the
    // next start.
    settings.set("tg_db_key", key.toBase64().toStdString());
    return key;
}

// Renames the session folder instead of deleting it, with the local time down to the second in the
// new name. The client working in the folder must be closed first. A failed rename throws, so no
// new session is started on top of the unreadable one.
void TelegramSource::_set_session_aside(const QString& why) {
    const QString aside = SESSION + QStringLiteral(".set-aside-") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    if (!QDir().rename(SESSION, aside)) throw std::runtime_error("cannot set the Telegram session folder aside");
    qCWarning(lcTelegram, "telegram session %s: set aside as %s, a new login is needed", qUtf8Printable(why),
              qUtf8Printable(QDir::toNativeSeparators(aside)));
}

Task<void> TelegramSource::_open_client(tgkeys::AppKey key) {
    // What TDLib keeps there logs the account in: for this user's eyes only.
    if (!atomic_file::make_private_dir(SESSION)) throw std::runtime_error("cannot create the Telegram session folder");
    const ClientConfig config{SESSION, _database_key(), key, app_version()};
    // The client is in place before it connects: if connect() fails for another reason than the
    // key, it stays, and the next _client_unlocked() tries to connect it again.
    client = std::make_unique<TdClient>(_hub(), *loop_, config);
    _client_key = key;
    _key_ok = false;
    qCInfo(lcTelegram, "telegram client on app key %s", qUtf8Printable(tgkeys::log_name(key)));
    bool refused = false;
    try {
        co_await client->connect();
    } catch (const TgError& e) {
        // Only this exact text means a key mismatch; other errors go to the caller. The recovery
        // has to await, which C++ forbids inside a catch block, so only a flag is set here.
        if (QString::fromUtf8(e.what()) != QLatin1String("Wrong database encryption key")) throw;
        refused = true;
    }
    if (!refused) co_return;
    // The key no longer opens the folder (the settings were lost or restored): the old session
    // cannot be read, so it is kept aside and a fresh one started.
    co_await client->close();
    // Kept rather than destroyed: _client() hands out plain pointers, and a coroutine may still
    // hold this one across a wait.
    _retired.push_back(std::move(client));
    _set_session_aside(QStringLiteral("refused its database key"));
    if (!atomic_file::make_private_dir(SESSION)) throw std::runtime_error("cannot create the Telegram session folder");
    // The same config and key serve again, now on a new folder. A second refusal is not caught and
    // reaches the caller.
    client = std::make_unique<TdClient>(_hub(), *loop_, config);
    co_await client->connect();
}

// Takes no gate itself, so the caller must hold it. Moving the client away leaves the member null,
// which makes the next _client_unlocked() open a new one.
Task<void> TelegramSource::_close_client() {
    if (!client) co_return;
    co_await client->close();
    _retired.push_back(std::move(client));
    _client_key.reset();
    _key_ok = false;
}

// Closes the client under the gate, so never while _client() is making or testing one. Code that
// already holds the gate must call _close_client() instead, or it would wait for itself. An error
// is held back until the gate is released.
Task<void> TelegramSource::_close_client_in_turn() {
    co_await client_gate_->acquire();
    std::exception_ptr error;
    try {
        co_await _close_client();
    } catch (...) {
        error = std::current_exception();
    }
    client_gate_->release();
    if (error) std::rethrow_exception(error);
}

Task<TdClient*> TelegramSource::_client() {
    // One at a time: the first caller makes, connects and tests the client; those who come
    // meanwhile find it ready.
    co_await client_gate_->acquire();
    std::exception_ptr error;
    TdClient* c = nullptr;
    try {
        c = co_await _client_unlocked();
    } catch (...) {
        error = std::current_exception();
    }
    client_gate_->release();
    if (error) std::rethrow_exception(error);
    co_return c;
}

// Each pass tries one application key: open, connect, test. A refused key is marked bad and the
// loop asks for the keys again; when another one comes, it differs from _client_key and the old
// client is closed first. Call it with the gate held.
Task<TdClient*> TelegramSource::_client_unlocked() {
    bool refreshed = false;
    for (;;) {
        const tgkeys::Key key = tgkeys::keys(settings);
        if (!key) throw std::runtime_error("no Telegram API keys");
        if (client && (_client_key != key || client->closed())) co_await _close_client();
        if (!client) co_await _open_client(*key);
        if (!client->is_connected()) co_await client->connect();
        // The test is passed once per client: opening or closing one resets the flag.
        if (_key_ok) co_return client.get();
        // Without a connection the test cannot be answered: the client goes out untested, and
        // network trouble shows in the caller's own request.
        const bool online = co_await client->wait_online(5000);
        if (!online) co_return client.get();

        std::exception_ptr refusal;
        QString kind;
        try {
            // A small request that TDLib answers before any login too, so it tests the application
            // key and not the account.
            Json test{{"@type", "getCountryCode"}};
            co_await client->request(std::move(test), 20000);
            _key_ok = true;
            co_return client.get();
        } catch (const TgError& e) {
            kind = e.kind;
            refusal = std::current_exception();
        } catch (...) {
            // Network trouble and the like show in the caller's own request.
            co_return client.get();
        }
        // Other errors say nothing about the key. The client goes out with _key_ok still false, so
        // the next call tests again.
        if (!tgkeys::BAD_ERRORS().contains(kind)) co_return client.get();
        // The user's own key is not silently exchanged for one of the program's: the refusal goes
        // to the caller.
        if (tgkeys::source(settings) == QLatin1String("own")) std::rethrow_exception(refusal);
        bool left = tgkeys::mark_bad(settings, *key);
        // The switches are read at most once per call, on a worker so that the loop stays free.
        // They can change which keys there are, so `left` is worked out anew. The lambda is named
        // first for the reason given at Loop::on_worker.
        if (!refreshed) {
            refreshed = true;
            auto read_switches = [] { return refresh_switches(); };
            co_await loop_->on_worker(read_switches);
            left = tgkeys::keys(settings).has_value();
        }
        if (!left) std::rethrow_exception(refusal);
    }
}

// TDLib answers getChat with code 400 for a chat it has not yet met in this session. The chat
// lists are then loaded once and the question is repeated; a second failure goes to the caller.
// The flag moves the await out of the catch block.
Task<Json> TelegramSource::_entity(TdClient* c, std::int64_t chat) {
    bool unknown = false;
    const Json get{{"@type", "getChat"}, {"chat_id", chat}};
    try {
        co_return co_await c->request(get, REQUEST_MS);
    } catch (const TgError& e) {
        if (e.code != 400) throw;
        unknown = true;
    }
    if (unknown) co_await _dialogs(c);  // teaches the library every chat of the account
    co_return co_await c->request(get, REQUEST_MS);
}

// --- the login ---------------------------------------------------------------------------------

void TelegramSource::note_login(bool authorized) {
    QString kind = QStringLiteral("none");
    if (authorized) {
        // The key of the open client counts first, since the settings may have changed after it
        // was made.
        const tgkeys::Key key = _client_key ? _client_key : tgkeys::keys(settings);
        const tgkeys::Key own = tgkeys::own(settings);
        std::vector<std::int64_t> program;
        for (const tgkeys::Key& k : {tgkeys::builtin(), tgkeys::spare(), tgkeys::remote(settings)})
            if (k) program.push_back(k->api_id);
        // "own" needs both: the user's api_id is the one in use, and the program does not have the
        // same id. If the user entered 5 and the built-in id is 5 too, the login is recorded as
        // "app".
        const bool is_own = own && key && own->api_id == key->api_id &&
                            std::find(program.begin(), program.end(), own->api_id) == program.end();
        kind = is_own ? QStringLiteral("own") : QStringLiteral("app");
        const QString marker = SESSION + QStringLiteral(".session");
        (void)file_native::create_empty(file_native::native_path(marker));
    }
    // This runs at each authorization check, so the setting is written and the signal sent only
    // when the kind has changed.
    if (settings.text("tg_login") == kind) return;
    settings.set("tg_login", kind.toStdString());
    Q_EMIT login_changed();
}

Task<bool> TelegramSource::_authorized_now() {
    TdClient* c = co_await _client();
    const bool ok = c->auth_state() == READY;
    note_login(ok);
    co_return ok;
}

Task<bool> TelegramSource::is_authorized() { co_return co_await _authorized_now(); }

Task<QString> TelegramSource::send_code(QString phone) {
    TdClient* c = co_await _client();
    // Taken before the request, so a state that arrives ahead of the answer still counts as new.
    const double asked = steady_now();
    Json set_phone{{"@type", "setAuthenticationPhoneNumber"}, {"phone_number", phone.toStdString()}};
    co_await c->request(std::move(set_phone), REQUEST_MS);
    // The answer can come before the state it leads to, which tells where the code went.
    while (c->auth_state_since() < asked) {
        // A notice need not mean a new state, so the time is compared again after each one. After
        // 30 s without a notice the state that stands is reported.
        const bool changed = co_await c->state_changed().wait(30000);
        if (!changed) break;
    }
    QString name;
    QString next = QStringLiteral("None");
    const QString state = c->auth_state();
    if (state == WAIT_CODE) {
        const Json info = c->auth_state_object().value("code_info", Json::object());
        name = code_type_name(info.value("type", Json()));
        next = code_type_name(info.value("next_type", Json()));
    } else if (state == QLatin1String("authorizationStateWaitEmailCode")) {
        name = QStringLiteral("SentCodeTypeEmailCode");
    } else {
        name = state;
    }
    qCInfo(lcTelegram, "telegram login code sent: %s (next: %s)", qUtf8Printable(name), qUtf8Printable(next));
    co_return code_kind(name);
}

// Gives the link to show as a QR code, or nothing when the account is logged in already. While
// TDLib is already waiting for the other device, the current link is given without a new request.
Task<std::optional<QString>> TelegramSource::qr_start() {
    TdClient* c = co_await _client();
    const bool authorized = co_await _authorized_now();
    if (authorized) co_return std::nullopt;
    if (c->auth_state() != WAIT_QR) {
        Json ask{{"@type", "requestQrCodeAuthentication"}, {"other_user_ids", Json::array()}};
        co_await c->request(std::move(ask), REQUEST_MS);
        // The state can change before the answer is read, so it is tested before waiting; waiting
        // first could miss the change and time out.
        if (c->auth_state() != WAIT_QR) {
            const bool changed = co_await c->wait_state_change(c->auth_state(), 30000);
            if (!changed) throw TgTimeout("no login link came");
        }
        if (c->auth_state() != WAIT_QR) {
            if (c->auth_state() == READY) {
                note_login(true);
                co_return std::nullopt;
            }
            throw std::runtime_error("Telegram gave no login link (" + c->auth_state().toStdString() + ")");
        }
    }
    const QString link = QString::fromStdString(c->auth_state_object().value("link", std::string()));
    // The link is kept with the time its state came; qr_wait counts the link's life from there.
    _qr = std::make_pair(link, c->auth_state_since());
    co_return link;
}

// Seconds left until `expires`, but at least 2, or 25 when the expiry is unknown. A link that came
// at 100 expires at 130: asked at 110 this gives 20, asked at 129 it gives 2.
double TelegramSource::qr_wait_seconds(std::optional<double> expires, double now) {
    if (!expires) return 25.0;
    return std::max(2.0, *expires - now);
}

Task<QString> TelegramSource::qr_wait() {
    if (!_qr) throw std::logic_error("qr_wait before any qr_start");
    TdClient* c = co_await _client();
    // A copy, because another qr_start can replace _qr while this coroutine waits.
    const QString link = _qr->first;
    const double deadline = steady_now() + qr_wait_seconds(_qr->second + QR_LIFE, steady_now());
    for (;;) {
        const QString state = c->auth_state();
        if (state == READY) {
            note_login(true);
            co_return QStringLiteral("ok");
        }
        if (state == WAIT_PASSWORD) co_return QStringLiteral("password");
        // TDLib renewed the link: the one on the screen is spent.
        if (state != WAIT_QR || QString::fromStdString(c->auth_state_object().value("link", std::string())) != link) break;
        // Worked out from the fixed deadline in each pass, so notices that change nothing do not
        // prolong the wait.
        const int left = int((deadline - steady_now()) * 1000);
        if (left <= 0) break;
        co_await c->state_changed().wait(left);
    }
    // One last look, so a login completed just as the wait ended still counts as "ok".
    const bool authorized = co_await _authorized_now();
    co_return authorized ? QStringLiteral("ok") : QStringLiteral("expired");
}

Task<QString> TelegramSource::sign_in(QString phone, QString code) {
    TdClient* c = co_await _client();
    Q_UNUSED(phone);  // TDLib keeps the number of the running login itself
    // Without a login waiting for a code there is nothing to check, so the caller gets the
    // expired-code error at once, with no request sent.
    if (c->auth_state() != WAIT_CODE) throw TgError(QStringLiteral("PhoneCodeExpiredError"), 400, QStringLiteral("PHONE_CODE_EXPIRED"));
    Json check{{"@type", "checkAuthenticationCode"}, {"code", code.toStdString()}};
    co_await c->request(std::move(check), REQUEST_MS);
    // The answer can precede the new state. The result of the wait is not needed, as the state
    // itself is tested next: on a timeout it is still WAIT_CODE and the login is reported as
    // incomplete.
    co_await c->wait_state_change(WAIT_CODE, 30000);
    if (c->auth_state() == WAIT_PASSWORD) co_return QStringLiteral("password");
    if (c->auth_state() != READY) throw std::runtime_error("the login did not complete (" + c->auth_state().toStdString() + ")");
    note_login(true);
    co_return QStringLiteral("ok");
}

// The last step after sign_in or qr_wait answered "password". A refused password throws from the
// request, before anything is recorded.
Task<void> TelegramSource::sign_in_password(QString password) {
    TdClient* c = co_await _client();
    Json check{{"@type", "checkAuthenticationPassword"}, {"password", password.toStdString()}};
    co_await c->request(std::move(check), REQUEST_MS);
    co_await c->wait_state_change(WAIT_PASSWORD, 30000);
    if (c->auth_state() != READY) throw std::runtime_error("the login did not complete (" + c->auth_state().toStdString() + ")");
    note_login(true);
}

// Lists the chats of the main list, then the archive, each id once. TDLib loads a list piece by
// piece and may bring fewer than the limit, so loadChats is repeated until code 404, its sign that
// nothing is left. Only then does getChats know the whole list.
Task<std::vector<std::pair<std::int64_t, ChatInfo>>> TelegramSource::_dialogs(TdClient* c) {
    std::vector<std::pair<std::int64_t, ChatInfo>> out;
    std::set<std::int64_t> seen;
    static const char* const LISTS[] = {"chatListMain", "chatListArchive"};
    for (const char* list : LISTS) {
        const Json chat_list{{"@type", list}};
        for (;;) {
            bool all = false;
            try {
                Json more{{"@type", "loadChats"}, {"chat_list", chat_list}, {"limit", 100}};
                co_await c->request(std::move(more), REQUEST_MS);
            } catch (const TgError& e) {
                if (e.code != 404) throw;
                all = true;  // every chat of the list is known
            }
            if (all) break;
        }
        Json all{{"@type", "getChats"}, {"chat_list", chat_list}, {"limit", 100000}};
        const Json ids = co_await c->request(std::move(all), REQUEST_MS);
        const Json chat_ids = ids.value("chat_ids", Json::array());
        for (const Json& id : chat_ids) {
            const std::int64_t chat = id.get<std::int64_t>();
            if (!seen.insert(chat).second) continue;
            auto known = c->chats().find(chat);
            if (known == c->chats().end()) {
                Json get{{"@type", "getChat"}, {"chat_id", chat}};
                co_await c->request(std::move(get), REQUEST_MS);
                // Looked up again, since the earlier iterator was the end marker and the map may
                // have changed during the request. A chat still unknown is listed with an empty
                // ChatInfo.
                known = c->chats().find(chat);
            }
            out.emplace_back(chat, known != c->chats().end() ? known->second : ChatInfo{});
        }
    }
    co_return out;
}

// Keeps the order of _dialogs. TDLib gives channels the supergroup type as well, so they are
// included; private chats are not.
Task<TelegramSource::Groups> TelegramSource::list_groups() {
    TdClient* c = co_await _client();
    Groups out;
    const auto dialogs = co_await _dialogs(c);
    for (const auto& [id, info] : dialogs)
        if (info.type == QLatin1String("chatTypeBasicGroup") || info.type == QLatin1String("chatTypeSupergroup"))
            out.emplace_back(id, info.title);
    co_return out;
}

}  // namespace quarlo
