#pragma once
// The Telegram groups the DJ chose, as a second music library: the index of their audio posts,
// the search list of those songs (read by the search without a lock), its synchronisation with
// the groups, and downloads into the download folder, at most two at once. Everything that talks
// to Telegram runs as coroutines on the source's own thread; windows reach it through `call`
// (waits, with a time limit) and `submit` (a future at once).
//
// The implementation is split by topic: telegram_source.cpp (the object, its thread, the chosen
// groups), tg_list.cpp (the search list), tg_login.cpp (client and login), tg_sync.cpp (index
// and synchronisation), tg_depth.cpp (depth and coverage), tg_download.cpp (downloads) and
// tg_folder.cpp (the download folder).
#include "core/edition.h"
#include "library/track.h"
#include "telegram/tg_client.h"
#include "telegram/tg_errors.h"
#include "telegram/tg_loop.h"
#include "telegram/tg_task.h"
#include "telegram/tgkeys.h"

#include <QObject>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_set>
#include <stdexcept>
#include <utility>
#include <vector>

namespace quarlo {

class Settings;

namespace sqlite {
class Db;
}

// A set shared by threads: every single test or change is atomic.
template <class T>
class LockedSet {
public:
    bool contains(const T& v) const {
        std::lock_guard hold(mutex_);
        return items_.count(v) > 0;
    }
    bool insert(const T& v) {
        std::lock_guard hold(mutex_);
        return items_.insert(v).second;
    }
    bool erase(const T& v) {
        std::lock_guard hold(mutex_);
        return items_.erase(v) > 0;
    }
    bool empty() const {
        std::lock_guard hold(mutex_);
        return items_.empty();
    }
    std::size_t size() const {
        std::lock_guard hold(mutex_);
        return items_.size();
    }

private:
    mutable std::mutex mutex_;
    std::set<T> items_;
};

// One row of the index table tg_files, in its column order.
struct TgRow {
    std::int64_t chat = 0;
    std::int64_t msg = 0;
    QString name;
    QString title;
    QString performer;
    std::int64_t duration = 0;
    std::int64_t size = 0;
    double date = 0.0;
};

class TelegramSource : public QObject {
    Q_OBJECT
public:
    using TdFactory = std::function<std::shared_ptr<telegram::TdJson>()>;
    using Groups = std::vector<std::pair<std::int64_t, QString>>;
    using TrackList = std::vector<TrackPtr>;
    using Json = telegram::Json;

    // `td` makes the client library (the real one, loaded on first use, when not given);
    // `data_dir` is the data folder (the program's, when not given).
    explicit TelegramSource(Settings& settings, TdFactory td = {}, QString data_dir = {});
    ~TelegramSource() override;

Q_SIGNALS:
    void changed();
    void progress(const QString& name, int percent);
    void downloaded(const QString& path);
    void failed(const QString& text);
    // The ends of one download again, with the song's (chat, message) pair, each right after
    // `downloaded` or `failed`: names can clash, and `failed` also tells failed synchronisations.
    void downloadDone(const std::pair<std::int64_t, std::int64_t>& key, const QString& path);
    void downloadFailed(const std::pair<std::int64_t, std::int64_t>& key, const QString& text);
    void notice(const QString& text);
    void login_changed();

public:
    // --- constants ---
    static const std::vector<std::pair<int, QString>>& DEPTHS();
    static constexpr std::int64_t PART = 524288;
    // TDLib fetches the parts of one file in parallel itself; kept for the part size arithmetic.
    static constexpr int WORKERS = 8;
    static constexpr int MAX_DOWNLOADS = 2;
    static constexpr int DAYS_BACK = 365;
    static constexpr double RELOAD_EVERY = 8.0;
    static constexpr std::int64_t MIN_FREE = 5368709120LL;

    // --- state ---
    Settings& settings;
    bool sync_failed_shown = false;
    // The tester profile syncs only after the Telegram terms were accepted.
    bool tester = edition::TESTER;
    std::atomic<bool> syncing{false};
    LockedSet<std::pair<std::int64_t, std::int64_t>> downloading;
    LockedSet<QString> heb_decided;
    std::atomic<bool> loading{false};
    const QString data_dir;
    const QString db_path;
    // The session folder of the client library; a marker beside it (SESSION + ".session") tells
    // other parts of the program that a login was once made.
    const QString SESSION;
    // Seconds since 1970 now; tests move it.
    std::function<double()> wall_clock;

    // --- the Telegram thread (telegram_source.cpp) ---
    template <class T>
    telegram::Future<T> submit(std::function<telegram::Task<T>()> make) {
        return loop_->submit<T>(std::move(make));
    }
    // Runs the coroutine on the Telegram thread and waits at most `timeout` seconds for it;
    // its error is thrown here, a time-out as TgTimeout (the coroutine runs on). Never from the
    // Telegram thread itself.
    template <class T>
    T call(std::function<telegram::Task<T>()> make, double timeout = 90) {
        if (loop_->in_loop()) throw std::logic_error("call() on the Telegram thread would wait for itself");
        telegram::Future<T> f = submit<T>(std::move(make));
        if (!f.wait_for(timeout)) throw telegram::TgTimeout("no answer from the Telegram thread in time");
        return f.get();
    }
    telegram::Loop& loop() { return *loop_; }

    Groups chats() const;
    void set_chats(const Groups& groups);
    bool configured() const;

    // --- the search list (tg_list.cpp) ---
    struct List {
        std::int64_t generation = 0;
        TrackList tracks;
    };
    std::shared_ptr<const List> snapshot() const { return snapshot_.load(std::memory_order_acquire); }
    std::shared_ptr<const TrackList> tracks() const;
    bool in_memory() const { return loaded_.load(); }
    void load();
    bool unload();
    static TrackPtr _make_track(std::int64_t chat_id, std::int64_t msg_id, const QString& name, const QString& title,
                                const QString& performer, std::int64_t size, double date, const QString& group);
    void _load_index();
    int _add_rows(const std::vector<TgRow>& rows);

    // --- client and login (tg_login.cpp) ---
    telegram::Task<telegram::TdClient*> _client();
    telegram::Task<Json> _entity(telegram::TdClient* c, std::int64_t chat);
    void note_login(bool authorized);
    telegram::Task<bool> is_authorized();
    telegram::Task<bool> _authorized_now();
    telegram::Task<QString> send_code(QString phone);
    telegram::Task<std::optional<QString>> qr_start();
    telegram::Task<QString> qr_wait();
    // How long one wait of qr_wait lasts for a link that expires at `expires` (steady seconds).
    static double qr_wait_seconds(std::optional<double> expires, double now);
    telegram::Task<QString> sign_in(QString phone, QString code);
    telegram::Task<void> sign_in_password(QString password);
    telegram::Task<Groups> list_groups();
    // Every chat of the account in the library's order: basic groups, supergroups, channels and
    // one-to-one chats, with what the library told of each.
    telegram::Task<std::vector<std::pair<std::int64_t, telegram::ChatInfo>>> _dialogs(telegram::TdClient* c);

    // --- index and synchronisation (tg_sync.cpp) ---
    void sync(bool quiet = false);
    void _sync_failed(const QString& text, bool quiet);
    telegram::Task<void> _sync(bool quiet);
    telegram::Task<void> _sync_chat(telegram::TdClient* c, std::int64_t chat);
    // The index row of one message, or none when it carries no audio (see the sync's rules).
    static std::optional<TgRow> _row_of(std::int64_t chat, const Json& message);

    // --- depth and coverage (tg_depth.cpp) ---
    int depth(std::int64_t chat) const;
    std::map<std::int64_t, std::pair<std::int64_t, double>> coverage() const;
    void set_depth(std::int64_t chat, int days);
    void chat_changed();

    // --- downloads (tg_download.cpp) ---
    void download(const Track& track, std::optional<bool> hebrew = std::nullopt);
    telegram::Task<void> _download(Track track, std::optional<bool> hebrew);

    // --- the download folder (tg_folder.cpp) ---
    QString folder(std::optional<QString> problem = std::nullopt);

    // --- the index file ---
    // A new connection to telegram.db with its three tables in place; the caller closes it.
    std::unique_ptr<sqlite::Db> _db() const;

private:
    // tg_login.cpp
    telegram::Task<telegram::TdClient*> _client_unlocked();
    telegram::Task<void> _open_client(tgkeys::AppKey key);
    telegram::Task<void> _close_client();
    // The same, in turn with whoever is making or testing the client.
    telegram::Task<void> _close_client_in_turn();
    QByteArray _database_key();
    void _set_session_aside(const QString& why);
    telegram::TdHub& _hub();

    // tg_download.cpp
    telegram::Task<void> _fetch(telegram::TdClient* c, std::int64_t file_id, QString tmp, std::int64_t total,
                                std::function<void(std::int64_t, std::int64_t)> on_progress);
    QString _reserve_name(const QString& folder, const QString& safe);

    void _first_load();
    void _publish(List list);
    void _start_job(std::function<void()> job);

    telegram::Loop* loop_raw() { return loop_.get(); }

    TdFactory td_factory_;
    std::shared_ptr<telegram::TdJson> td_;
    std::unique_ptr<telegram::TdHub> hub_;
    std::unique_ptr<telegram::Loop> loop_;

    // Owned by the Telegram thread.
    std::unique_ptr<telegram::TdClient> client;
    // Closed clients stay until the loop ends: a sync or download still suspended on the loop can
    // hold one, and must find it closed rather than freed.
    std::vector<std::unique_ptr<telegram::TdClient>> _retired;
    tgkeys::Key _client_key;
    bool _key_ok = false;
    std::optional<std::pair<QString, double>> _qr;  // the login link and when it arrived
    std::unique_ptr<telegram::Slots> _dl_sem;
    std::unique_ptr<telegram::Slots> client_gate_;
    std::set<QString> reserved_names_;  // final names chosen by running downloads (path keys)
    std::atomic<bool> _folder_told{false};

    std::atomic<std::shared_ptr<const List>> snapshot_;
    std::recursive_mutex _index_lock;
    // The (chat, message) pairs of the published list, kept by its writers under _index_lock so
    // that an addition looks up only its own rows.
    struct KeyHash {
        std::size_t operator()(const std::pair<std::int64_t, std::int64_t>& k) const noexcept {
            return std::hash<std::int64_t>()(k.first * 1000003 ^ k.second);
        }
    };
    std::unordered_set<std::pair<std::int64_t, std::int64_t>, KeyHash> list_keys_;
    std::atomic<bool> loaded_{false};
    std::atomic<bool> build_failed_{false};

    // Background jobs of this object (list builds); waited for when it is destroyed.
    std::mutex jobs_mutex_;
    std::condition_variable jobs_idle_;
    int jobs_ = 0;
};

}  // namespace quarlo
