#pragma once
// The session report of the tester profile: usage counters, the first error records of the log
// and the first deck misses of each DJ session, kept in an outbox folder when the DJ program
// closes and sent from there on a worker thread (so a gig without internet only delays it). It
// carries no song and no name: the installation is known only by a random id. Also the program's
// version text and the two entry points through which the search window and deck loading count.
#include "core/edition.h"
#include "server/mailbox.h"
#include "server/report_scrub.h"
#include "util/log.h"

#include <QDateTime>
#include <QString>
#include <QVariant>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo {

class Settings;

// The data of the DJ session now open (or of none). Every read and write holds `mutex`: the UI
// thread counts while any thread may log an error into it.
class Session {
public:
    using Json = nlohmann::ordered_json;
    Session() { reset(std::nullopt, QDateTime::currentDateTime()); }
    // Opens the session for `software` (none: closes it) with empty counters and lists.
    void reset(std::optional<QString> software, const QDateTime& now);

    std::mutex mutex;
    std::optional<QString> software;  // none while no session is open
    QDateTime started;
    Json counts = Json::object();     // counter name -> count, in first-use order
    Json errors = Json::array();      // at most 20
    Json misses = Json::array();      // at most 30
};

// A log sink at level ERROR that keeps the first 20 error records in the bound session.
class _ErrorCatcher {
public:
    using Clock = std::function<QDateTime()>;
    explicit _ErrorCatcher(std::shared_ptr<Session> session, Clock now = {});
    // Never logs, reports or throws.
    void emit(const log::Record& record) noexcept;

private:
    std::shared_ptr<Session> session_;
    Clock now_;
};

class Reporter {
public:
    using Json = nlohmann::ordered_json;
    using Clock = std::function<QDateTime()>;

    // Chooses the mailbox (the server's when there is a server address, else the report bot's)
    // unless one is given, becomes report::current(), and when `on` (the tester profile) makes
    // the installation's report id and starts catching error records.
    explicit Reporter(Settings& settings, std::unique_ptr<Mailbox> mailbox = {}, bool on = edition::TESTER,
                      Clock now = {});
    ~Reporter();
    Reporter(const Reporter&) = delete;
    Reporter& operator=(const Reporter&) = delete;

    void count(const QString& what);
    void deck_miss(const Json& what);
    void session_start(const QString& software);
    // Writes the open session's report to the outbox (while the setting report_tech is on), then,
    // when `send`, starts the sending. A closed session does nothing. With `send` the file is
    // written in the background, just before the sending; without it (at quit) here and now.
    void session_end(bool send = true);
    // Starts the sending loop in the background when reports are on and the mailbox is ready,
    // and no Retry-After of the server is still running.
    void send_waiting();
    // The sending loop; at most one runs at a time (a second one returns at once).
    void _send_all();

    Settings& settings;
    const bool on;
    std::unique_ptr<Mailbox> mailbox;
    std::shared_ptr<Session> session;
    Clock now;
    // How the background work (writing a report, the sending loop) runs: a new worker thread;
    // tests run it in place.
    std::function<void(std::function<void()>)> run_in_background;

private:
    // The outbox path for a report that ended at `ended`, "_2", "_3"... when that second is taken.
    QString free_name(const QDateTime& ended) const;
    void save(const QDateTime& ended, const QByteArray& text);
    bool may_send();

    std::mutex lock_;
    std::mutex write_mutex_;  // one report written at a time, so two never take the same name
    std::mutex pending_mutex_;
    std::condition_variable pending_done_;
    int pending_writes_ = 0;
    int safe_stop_id_ = 0;
    std::mutex wait_mutex_;
    std::optional<QDateTime> not_before_;  // the server's Retry-After
    int sink_id_ = 0;
};

namespace report {

using Json = nlohmann::ordered_json;

// The program's version text (a store build's own version when its build gives one).
extern const QString VERSION;
// The folder of reports waiting to be sent: <data folder>/reports_outbox.
QString OUTBOX();

// The one Reporter of the process; none until it is built.
Reporter* current();

// Adds one to a counter of the current session; nothing without a Reporter.
void count(const QString& what);
// Records a deck miss made of these named values (texts, numbers, booleans, lists of texts or
// null, in this order); nothing without a Reporter.
using Fields = std::vector<std::pair<QString, QVariant>>;
void deck_miss(const Fields& what);

// The caption line of a report; throws std::invalid_argument when a key it uses is missing or
// of the wrong kind.
QString caption(const Json& report);
// "<system> <release> (<architecture>)" as the platform names them.
QString system_text();

// Applies the owner's Telegram identity switch `tg` when it came from a trusted mailbox; true when
// the identity to use changed. A `tg` from an untrusted mailbox is logged once and ignored.
bool _apply_tg(Settings& settings, const Switches& sw, bool trusted);
// Reads the switches through the current Reporter's mailbox and applies `tg`; false on any
// failure or without a ready mailbox.
bool refresh_switches();
// The same on a new worker thread; returns at once.
void refresh_switches_async();

// Where the Telegram source takes the owner's identity switch (value as written). Until it
// installs its handler, the switch changes nothing and the answer is false.
using SetRemote = std::function<bool(Settings& settings, const QString& value)>;
void install_set_remote(SetRemote fn);
bool set_remote(Settings& settings, const QString& value);

}  // namespace report
}  // namespace quarlo
