#include "telegram/telegram_source.h"

#include "core/folders.h"
#include "core/settings.h"
#include "telegram/tg_log.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/sqlite.h"
#include "util/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <stdexcept>

QUARLO_LOGGER(lcTelegram, "quarlo.telegram_source")

namespace quarlo {

using namespace telegram;

const std::vector<std::pair<int, QString>>& TelegramSource::DEPTHS() {
    static const std::vector<std::pair<int, QString>> v{{365, QStringLiteral("שנה אחורה")},
                                                        {730, QStringLiteral("שנתיים אחורה")},
                                                        {1095, QStringLiteral("3 שנים אחורה")},
                                                        {1825, QStringLiteral("5 שנים אחורה")},
                                                        {0, QStringLiteral("הכל — מההודעה הראשונה בקבוצה")}};
    return v;
}

namespace {

QString data_folder(const QString& given) { return given.isEmpty() ? folders::data_dir() : given; }

Task<void> nothing() { co_return; }

}  // namespace

TelegramSource::TelegramSource(Settings& settings_, TdFactory td, QString data)
    : settings(settings_),
      data_dir(data_folder(data)),
      db_path(QDir(data_folder(data)).filePath(QStringLiteral("telegram.db"))),
      SESSION(QDir(data_folder(data)).filePath(QStringLiteral("telegram"))),
      td_factory_(std::move(td)) {
    wall_clock = [] { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; };
    if (!td_factory_) td_factory_ = [] { return load_tdjson(); };
    snapshot_.store(std::make_shared<const List>());
    if (!atomic_file::make_dirs(data_dir)) throw std::runtime_error("cannot create the data folder " + data_dir.toStdString());
    // The file and its tables exist from the start. The index is only a copy of what the groups
    // hold, so a damaged file is set aside and started afresh rather than keeping the program
    // from starting.
    try {
        _db();
    } catch (const sqlite::Error& e) {
        if ((e.code & 0xff) != 26 && (e.code & 0xff) != 11) throw;  // SQLITE_NOTADB, SQLITE_CORRUPT
        const QString aside = db_path + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
        qCCritical(lcTelegram, "telegram index damaged (%s): set aside as %s and started afresh", e.what(),
                   qUtf8Printable(QDir::toNativeSeparators(aside)));
        if (!QFile::rename(db_path, aside)) throw;
        _db();
    }
    loop_ = std::make_unique<Loop>();
    client_gate_ = std::make_unique<Slots>(*loop_, 1);
}

TelegramSource::~TelegramSource() {
    // Close the client the way TDLib wants (its database stays whole), then end the thread.
    if (client) {
        // In turn with a sync that is making the client, which must not find it gone midway.
        auto done = loop_->submit<void>([this] { return _close_client_in_turn(); });
        done.wait_for(10.0);
        // What was queued on the loop before the closing ended runs first: the requests the
        // closing cut short end there with their failure logged.
        loop_->submit<void>([] { return nothing(); }).wait_for(5.0);
    }
    // From here no coroutine goes on: a sync cut short by the closing would otherwise start its
    // next step (a list rebuild, another request) on an object being destroyed.
    loop_->stop();
    {
        std::unique_lock hold(jobs_mutex_);
        jobs_idle_.wait_for(hold, std::chrono::seconds(60), [this] { return jobs_ == 0; });
    }
    loop_->wait_jobs(60.0);
    if (hub_) hub_->stop();
    loop_.reset();
    _retired.clear();
    client.reset();
    hub_.reset();
}

void TelegramSource::_start_job(std::function<void()> job) {
    {
        std::lock_guard hold(jobs_mutex_);
        ++jobs_;
    }
    worker::start_worker(QStringLiteral("telegram list"), [this, job = std::move(job)] {
        job();
        std::lock_guard hold(jobs_mutex_);
        --jobs_;
        jobs_idle_.notify_all();
    });
}

TdHub& TelegramSource::_hub() {
    if (!hub_) {
        try {
            td_ = td_factory_();
        } catch (...) {
            log::error_current(lcTelegram(), QStringLiteral("telegram library"));
            throw;
        }
        if (!td_) throw TgLibraryError("the Telegram library is not available");
        hub_ = std::make_unique<TdHub>(td_, *loop_);
    }
    return *hub_;
}

// --- chosen groups ------------------------------------------------------------------------------

namespace {

std::int64_t as_int(const Settings::Json& v) {
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_unsigned()) return static_cast<std::int64_t>(v.get<std::uint64_t>());
    if (v.is_number_float()) return static_cast<std::int64_t>(v.get<double>());
    if (v.is_string()) {
        bool ok = false;
        const qlonglong n = QString::fromStdString(v.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok) return n;
    }
    throw std::invalid_argument("a chat id is not a whole number");
}

QString as_title(const Settings::Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    if (v.is_null()) return {};
    return QString::fromStdString(v.dump());
}

}  // namespace

TelegramSource::Groups TelegramSource::chats() const {
    Groups out;
    Settings::Json list = settings.value("tg_chats");
    if (!Settings::truthy(list)) {
        const Settings::Json id = settings.value("tg_chat_id");
        if (!Settings::truthy(id)) return out;
        list = Settings::Json::array({Settings::Json::array({id, settings.value("tg_chat_title")})});
    }
    if (!list.is_array()) throw std::invalid_argument("tg_chats is not a list");
    for (const auto& pair : list) {
        if (!pair.is_array() || pair.size() != 2) throw std::invalid_argument("an entry of tg_chats is not a pair");
        out.emplace_back(as_int(pair[0]), as_title(pair[1]));
    }
    return out;
}

void TelegramSource::set_chats(const Groups& groups) {
    Settings::Json list = Settings::Json::array();
    for (const auto& [id, title] : groups) list.push_back(Settings::Json::array({id, title.toStdString()}));
    settings.set("tg_chats", list);
    settings.set("tg_chat_id", groups.empty() ? Settings::Json() : Settings::Json(groups.front().first));
    settings.set("tg_chat_title", groups.empty() ? std::string() : groups.front().second.toStdString());
}

bool TelegramSource::configured() const { return tgkeys::keys(settings).has_value() && !chats().empty(); }

// --- the index file -----------------------------------------------------------------------------

std::unique_ptr<sqlite::Db> TelegramSource::_db() const {
    auto db = std::make_unique<sqlite::Db>(db_path);
    db->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS tg_files (chat_id INTEGER, msg_id INTEGER, name TEXT, title TEXT, performer TEXT, "
        "duration INTEGER, size INTEGER, date REAL, PRIMARY KEY (chat_id, msg_id))"));
    db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tg_state (chat_id INTEGER PRIMARY KEY, max_id INTEGER)"));
    db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tg_backfill (chat_id INTEGER PRIMARY KEY, backfilled_to REAL)"));
    return db;
}

}  // namespace quarlo
