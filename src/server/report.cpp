#include "server/report.h"

#include "brand/brand.h"
#include "core/folders.h"
#include "core/settings.h"
#include "edition_build.h"
#include "server/server.h"
#include "util/atomic_file.h"
#include "util/codepoints.h"
#include "util/json_text.h"
#include "util/worker.h"

#include <QFileInfo>
#include <QSysInfo>
#include <QUuid>
#include <atomic>
#include <cmath>

namespace {
QUARLO_LOGGER(lcReport, "quarlo.report")
}

namespace quarlo {

namespace report {

const QString VERSION = edition_build::HAS_STORE_APP_VERSION
                            ? QString::fromUtf8(edition_build::STORE_APP_VERSION.data(),
                                                qsizetype(edition_build::STORE_APP_VERSION.size()))
                            : QStringLiteral(QUARLO_VERSION);

}  // namespace report

namespace {

constexpr int MAX_ERRORS = 20;
constexpr int MAX_MISSES = 30;
constexpr int ERROR_TEXT = 1500;

std::atomic<Reporter*> g_current{nullptr};

std::mutex g_remote_lock;
std::shared_ptr<const report::SetRemote> g_set_remote;

QString hms(const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); }
QString iso_seconds(const QDateTime& t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

QString from_sv(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The report bot's channel: the build's credentials, else (a build without them) the environment.
std::unique_ptr<Mailbox> bot_mailbox() {
    if (edition_build::PRESENT)
        return std::make_unique<BotMailbox>(edition::unscramble(edition_build::REPORT_TOKEN_X),
                                            from_sv(edition_build::REPORT_CHAT_ID));
    return std::make_unique<BotMailbox>(qEnvironmentVariable("DJSORVANE_REPORT_TOKEN"),
                                        qEnvironmentVariable("DJSORVANE_REPORT_CHAT"));
}

nlohmann::ordered_json to_json(const QVariant& v) {
    switch (v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr: return nullptr;
    case QMetaType::Bool: return v.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong: return v.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float: return v.toDouble();
    case QMetaType::QStringList: {
        auto list = nlohmann::ordered_json::array();
        for (const QString& s : v.toStringList()) list.push_back(s.toStdString());
        return list;
    }
    case QMetaType::QVariantList: {
        auto list = nlohmann::ordered_json::array();
        for (const QVariant& item : v.toList()) list.push_back(to_json(item));
        return list;
    }
    default: return v.isNull() ? nlohmann::ordered_json() : nlohmann::ordered_json(v.toString().toStdString());
    }
}

QString plain(const nlohmann::ordered_json& v) {
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
}

}  // namespace

namespace report {

QString OUTBOX() { return folders::data_dir() + QStringLiteral("/reports_outbox"); }

Reporter* current() { return g_current.load(); }

void count(const QString& what) {
    if (Reporter* r = current()) r->count(what);
}

void deck_miss(const Fields& what) {
    Reporter* r = current();
    if (!r) return;
    Json record = Json::object();
    for (const auto& [name, value] : what) record[name.toStdString()] = to_json(value);
    r->deck_miss(record);
}

QString system_text() {
    const QString kernel = QSysInfo::kernelType();
    const bool windows = kernel == QLatin1String("winnt");
    QString name = windows ? QStringLiteral("Windows") : kernel;
    if (!name.isEmpty()) name[0] = name[0].toUpper();
    const QString release = windows ? QSysInfo::productVersion() : QSysInfo::kernelVersion();
    return name + QLatin1Char(' ') + release + QStringLiteral(" (") + QSysInfo::currentCpuArchitecture() + QLatin1Char(')');
}

QString caption(const Json& rep) {
    if (!rep.is_object()) throw std::invalid_argument("the report is not an object");
    for (const char* key : {"dj_software", "minutes", "system", "version", "errors"})
        if (!rep.contains(key)) throw std::invalid_argument(std::string("the report has no ") + key);
    const Json& errors = rep["errors"];
    if (!errors.is_array()) throw std::invalid_argument("the report's errors are not a list");
    QString text = plain(rep["dj_software"]) + QStringLiteral(" · ") + plain(rep["minutes"]) + QStringLiteral(" דק' · ") +
                   plain(rep["system"]) + QStringLiteral(" · v") + plain(rep["version"]) + QStringLiteral(" · ") +
                   QString::number(errors.size()) + QStringLiteral(" שגיאות");
    const auto misses = rep.find("deck_misses");
    if (misses != rep.end() && !misses->is_null()) {
        if (!misses->is_array()) throw std::invalid_argument("the report's deck misses are not a list");
        if (!misses->empty())
            text += QStringLiteral(" · ⚠ ") + QString::number(misses->size()) +
                    QStringLiteral(" פעמים דק לא נמצא / לא קיבל");
    }
    return text;
}

void install_set_remote(SetRemote fn) {
    auto next = fn ? std::make_shared<const SetRemote>(std::move(fn)) : nullptr;
    std::lock_guard hold(g_remote_lock);
    g_set_remote = std::move(next);
}

bool set_remote(Settings& settings, const QString& value) {
    std::shared_ptr<const SetRemote> fn;
    {
        std::lock_guard hold(g_remote_lock);
        fn = g_set_remote;
    }
    return fn ? (*fn)(settings, value) : false;
}

bool _apply_tg(Settings& settings, const Switches& sw, bool trusted) {
    const auto it = sw.find(QStringLiteral("tg"));
    if (it == sw.end()) return false;
    if (!trusted) {
        // Whoever can write the bot channel's description is not necessarily the maker.
        static std::atomic<bool> told{false};
        if (!told.exchange(true)) qCWarning(lcReport, "report: tg switch from the report channel ignored");
        return false;
    }
    return set_remote(settings, it->second);
}

bool refresh_switches() {
    Reporter* r = current();
    if (!r || !r->mailbox || !r->mailbox->ready()) return false;
    try {
        const Switches sw = r->mailbox->owner_switches();
        return _apply_tg(r->settings, sw, r->mailbox->trusted());
    } catch (const std::exception& e) {
        qCInfo(lcReport, "report: owner switches not reachable (%s)", e.what());
        return false;
    }
}

void refresh_switches_async() {
    worker::start_worker(QStringLiteral("owner switches"), [] { refresh_switches(); });
}

}  // namespace report

// --- session ----------------------------------------------------------------------------------

void Session::reset(std::optional<QString> sw, const QDateTime& now) {
    software = std::move(sw);
    started = now;
    counts = Json::object();
    errors = Json::array();
    misses = Json::array();
}

_ErrorCatcher::_ErrorCatcher(std::shared_ptr<Session> session, Clock now)
    : session_(std::move(session)), now_(now ? std::move(now) : Clock([] { return QDateTime::currentDateTime(); })) {}

void _ErrorCatcher::emit(const log::Record& record) noexcept {
    try {
        {
            std::lock_guard hold(session_->mutex);
            if (session_->errors.size() >= MAX_ERRORS) return;
        }
        // Scrubbing takes a while: it runs outside the lock, and the count is checked again.
        const QString text = cp::right(report::scrub(record.message), ERROR_TEXT);
        const QDateTime at = now_();
        std::lock_guard hold(session_->mutex);
        if (session_->errors.size() >= MAX_ERRORS) return;
        Session::Json entry = Session::Json::object();
        entry["at"] = hms(at).toStdString();
        entry["where"] = record.name.toStdString();
        entry["text"] = text.toStdString();
        session_->errors.push_back(std::move(entry));
    } catch (...) {
    }
}

// --- reporter ---------------------------------------------------------------------------------

Reporter::Reporter(Settings& settings, std::unique_ptr<Mailbox> box, bool on, Clock clock)
    : settings(settings),
      on(on),
      mailbox(std::move(box)),
      session(std::make_shared<Session>()),
      now(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })),
      run_in_background([](std::function<void()> job) { worker::start_worker(QStringLiteral("report sender"), std::move(job)); }) {
    if (!mailbox) {
        if (server::ready())
            mailbox = std::make_unique<ServerMailbox>(settings);
        else
            mailbox = bot_mailbox();
    }
    g_current.store(this);
    if (!on) return;
    if (settings.text("report_id").isEmpty())
        settings.set("report_id", QUuid::createUuid().toString(QUuid::Id128).toStdString());
    // A report still being written when the program quits gets a moment to reach the disk.
    safe_stop_id_ = worker::register_safe_stop(QStringLiteral("session report"), [this](std::chrono::milliseconds budget) {
        std::unique_lock hold(pending_mutex_);
        return pending_done_.wait_for(hold, budget, [this] { return pending_writes_ == 0; });
    });
    auto catcher = std::make_shared<_ErrorCatcher>(session, now);
    sink_id_ = log::add_sink([catcher](const log::Record& r) {
        if (r.level == QLatin1String("ERROR") || r.level == QLatin1String("CRITICAL")) catcher->emit(r);
    });
}

Reporter::~Reporter() {
    if (sink_id_) log::remove_sink(sink_id_);
    if (safe_stop_id_) worker::unregister_safe_stop(safe_stop_id_);
    Reporter* self = this;
    g_current.compare_exchange_strong(self, nullptr);
}

void Reporter::count(const QString& what) {
    if (!on) return;
    std::lock_guard hold(session->mutex);
    const std::string key = what.toStdString();
    auto& counts = session->counts;
    counts[key] = counts.value(key, 0LL) + 1;
}

void Reporter::deck_miss(const Json& what) {
    if (!on) return;
    const QDateTime at = now();
    std::lock_guard hold(session->mutex);
    if (session->misses.size() >= MAX_MISSES) return;
    Json entry = Json::object();
    entry["at"] = hms(at).toStdString();
    if (what.is_object())
        for (auto it = what.begin(); it != what.end(); ++it) entry[it.key()] = it.value();
    session->misses.push_back(std::move(entry));
}

void Reporter::session_start(const QString& software) {
    if (!on) return;
    const QDateTime at = now();
    std::lock_guard hold(session->mutex);
    session->reset(software, at);
}

QString Reporter::free_name(const QDateTime& ended) const {
    const QString stem = report::OUTBOX() + QLatin1Char('/') + ended.toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString path = stem + QStringLiteral(".json");
    // A second report of the same second must not replace the first; "_2" sorts after it.
    for (int n = 2; QFileInfo::exists(path); ++n) path = stem + QStringLiteral("_%1.json").arg(n);
    return path;
}

void Reporter::session_end(bool send) {
    if (!on) return;
    Json rep = Json::object();
    QDateTime ended;
    {
        std::lock_guard hold(session->mutex);
        if (!session->software) return;
        ended = now();
        const double secs = double(session->started.msecsTo(ended)) / 1000.0;
        rep["id"] = settings.text("report_id").toStdString();
        rep["app"] = brand::APP_NAME.toStdString();
        rep["version"] = report::VERSION.toStdString();
        rep["edition"] = std::string(edition::EDITION);
        rep["system"] = report::system_text().toStdString();
        rep["dj_software"] = session->software->toStdString();
        rep["started"] = iso_seconds(session->started).toStdString();
        rep["ended"] = iso_seconds(ended).toStdString();
        rep["minutes"] = static_cast<long long>(std::nearbyint(secs / 60.0));
        rep["counts"] = std::move(session->counts);
        rep["errors"] = std::move(session->errors);
        rep["deck_misses"] = std::move(session->misses);
        session->reset(std::nullopt, ended);
    }
    if (!settings.flag("report_tech")) return;
    QByteArray text = json_text::line(rep);
    if (!send) {
        save(ended, text);
        return;
    }
    // The disk write (with its sync) stays off the UI thread; the sending follows it there.
    {
        std::lock_guard hold(pending_mutex_);
        ++pending_writes_;
    }
    run_in_background([this, ended, text = std::move(text)] {
        save(ended, text);
        {
            std::lock_guard hold(pending_mutex_);
            --pending_writes_;
        }
        pending_done_.notify_all();
        if (may_send()) _send_all();
    });
}

void Reporter::save(const QDateTime& ended, const QByteArray& text) {
    std::lock_guard hold(write_mutex_);
    try {
        atomic_file::write(free_name(ended), text);
    } catch (...) {
        log::error_current(lcReport(), QStringLiteral("report: save"));
    }
}

bool Reporter::may_send() {
    if (!on || !settings.flag("report_tech") || !mailbox || !mailbox->ready()) return false;
    std::lock_guard hold(wait_mutex_);
    return !not_before_ || now() >= *not_before_;
}

void Reporter::send_waiting() {
    if (may_send()) run_in_background([this] { _send_all(); });
}

}  // namespace quarlo
