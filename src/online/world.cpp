/*
 * Answers which songs are played around a given one, joining the rows of a DJ-set store with those
 * of a wiki whose answers are cached in an SQLite file. lookup() claims the busy flag and starts a
 * worker on _run, which reads the store first, then the cache, and calls _fetch only when no fresh
 * cached row decodes. Store rows go out early as a provisional answer while the wiki is asked, and
 * a final answer follows before busy is cleared. Only wiki rows are cached; store rows are worked
 * out anew for each lookup.
 */
#include "online/world.h"

#include "core/edition.h"
#include "core/folders.h"
#include "online/names.h"
#include "online/world_log.h"
#include "search/order.h"
#include "text/textutil.h"
#include "util/atomic_file.h"
#include "util/http.h"
#include "util/log.h"
#include "util/sqlite.h"
#include "util/worker.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <chrono>
#include <thread>

QUARLO_LOGGER(lcWorld, "quarlo.world")

namespace quarlo {
namespace {

using OrderedJson = nlohmann::ordered_json;

// The cached rows as written: the five fields of a wiki row, every non-ASCII character escaped.
QString encode_rows(const WorldRows& rows) {
    // djs, src and track are not written: they belong to store rows, and _run passes only wiki
    // rows here.
    OrderedJson arr = OrderedJson::array();
    for (const WorldRow& r : rows) {
        OrderedJson sets = OrderedJson::array();
        for (const QString& s : r.sets) sets.push_back(s.toStdString());
        arr.push_back({{"name", r.name.toStdString()},
                       {"count", r.count},
                       {"after", r.after},
                       {"before", r.before},
                       {"sets", std::move(sets)}});
    }
    return QString::fromStdString(arr.dump(-1, ' ', true));
}

// The cached rows, or none when the stored text is no list of such rows.
std::optional<WorldRows> decode_rows(const QString& data) {
    const std::string bytes = data.toStdString();
    // With exceptions switched off, malformed text gives a discarded value. That is no array, so
    // it leaves by the same exit as valid JSON of another shape.
    const nlohmann::json arr = nlohmann::json::parse(bytes, nullptr, false);
    if (!arr.is_array()) return std::nullopt;
    WorldRows rows;
    for (const nlohmann::json& o : arr) {
        // One bad element rejects the whole list, so _run asks the wiki again instead of showing
        // part of an answer.
        if (!o.is_object()) return std::nullopt;
        const auto name = o.find("name"), sets = o.find("sets");
        if (name == o.end() || !name->is_string() || sets == o.end() || !sets->is_array()) return std::nullopt;
        WorldRow r;
        r.name = QString::fromStdString(name->get<std::string>());
        // The keys are checked before they are read because operator[] on a const object requires
        // the key to exist. A fractional number is refused too.
        for (const char* field : {"count", "after", "before"})
            if (!o.contains(field) || !o[field].is_number_integer()) return std::nullopt;
        r.count = o["count"].get<std::int64_t>();
        r.after = o["after"].get<std::int64_t>();
        r.before = o["before"].get<std::int64_t>();
        for (const nlohmann::json& s : *sets) {
            if (!s.is_string()) return std::nullopt;
            r.sets << QString::fromStdString(s.get<std::string>());
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

// The user's text for a lookup that failed without store rows.
QString failure_text(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const http::NetworkError&) {
        return world::OFFLINE_TEXT;
    } catch (const http::HttpError&) {
        return world::OFFLINE_TEXT;
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

}  // namespace

QString world::cache_key(const QString& artist, const QString& title) {
    // Spellings that reduce to the same main artist and core title share one cached row. A change
    // to the prefix or to the normalizing makes the rows already stored unreachable.
    return QStringLiteral("v2 ") + textutil::normalize(main_artist(artist) + QStringLiteral(" - ") + core_title(title));
}

WorldSource::Options WorldSource::default_options() {
    Options o;
    o.tester = edition::TESTER;
    return o;
}

WorldSource::WorldSource(Settings* settings, Options options) : options_(std::move(options)) {
    // A queued signal copies its arguments by meta type, so both types are registered under the
    // names used in the declaration of done.
    qRegisterMetaType<TrackPtr>("quarlo::TrackPtr");
    qRegisterMetaType<WorldRows>("quarlo::WorldRows");
    const QString dir = options_.data_dir.isEmpty() ? folders::data_dir() : options_.data_dir;
    if (!atomic_file::make_dirs(dir)) qCCritical(lcWorld, "world cache folder unavailable: %s", qUtf8Printable(dir));
    db_path = QDir(dir).filePath(QStringLiteral("world.db"));
    open_or_replace();
    if (!settings) return;
    try {
        if (options_.tester)
            il = std::make_unique<djsets::BundledSets>(options_.sets);
        else
            il = std::make_unique<djsets::IsraeliSets>(dir, settings, options_.sets);
    } catch (...) {
        // A store that cannot be built leaves il null; _store_rows then gives no rows and lookups
        // go on with the wiki alone.
        log::error_current(lcWorld(), QStringLiteral("il sets"));
    }
}

WorldSource::~WorldSource() {
    // A lookup's worker uses this object up to its last step.
    while (running_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

double WorldSource::now() const {
    return options_.clock ? options_.clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

void WorldSource::set_tracks_provider(TracksProvider provider) {
    std::lock_guard lock(provider_mutex_);
    provider_ = std::move(provider);
}

TracksProvider WorldSource::tracks_provider() const {
    // Hands out a copy, so the caller can run the provider without holding the mutex.
    std::lock_guard lock(provider_mutex_);
    return provider_;
}

std::unique_ptr<sqlite::Db> WorldSource::_db() const {
    auto con = std::make_unique<sqlite::Db>(db_path);
    // This leaves an existing table alone even when its columns differ, which is why
    // open_or_replace also prepares a query naming all three columns.
    con->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS cache (key TEXT PRIMARY KEY, ts REAL, data TEXT)"));
    return con;
}

void WorldSource::open_or_replace() {
    // A cache of another shape fails here too, so it is replaced rather than failing each lookup.
    auto check = [this] { _db()->prepare(QStringLiteral("SELECT key, ts, data FROM cache LIMIT 0")).step(); };
    sqlite::open_or_move_aside(db_path, check, lcWorld(), "world cache");
}

bool WorldSource::lookup(const TrackPtr& track) {
    bool idle = false;
    // The exchange is atomic, so of two callers arriving together only one starts a worker.
    if (!busy.compare_exchange_strong(idle, true)) return false;
    // Counted before the worker starts, so a destructor that runs right after lookup() still waits
    // for it.
    ++running_;
    worker::start_worker(QStringLiteral("world lookup"), [this, track] {
        _run(track);
        --running_;
    });
    return true;
}

WorldRows WorldSource::_store_rows(const QString& artist, const QString& title) {
    WorldRows rows;
    if (!il) return rows;
    try {
        for (const djsets::Neighbour& n : il->lookup(artist, title))
            rows.push_back(WorldRow{n.name, n.count, n.after, n.before, n.sets, n.djs, {}, {}});
        const TracksProvider provider = tracks_provider();
        // Without a provider the rows go back with src empty and no track.
        if (rows.empty() || !provider) return rows;
        il->index_library(provider(), [](const Track& t) { return world::split_song(t); });
        for (WorldRow& row : rows) {
            row.src = QStringLiteral("il");
            const std::vector<TrackPtr> found = il->find_in_library(row.name);
            // The DJ's own file wins over a Telegram song of the same name; among files, the
            // first in the shared order of song lists.
            TrackPtr best;
            for (const TrackPtr& t : found)
                if (t->source == QLatin1String("local") && (!best || search::sort_key(*t) < search::sort_key(*best))) best = t;
            if (!best && !found.empty()) best = found.front();
            row.track = best;
        }
    } catch (...) {
        log::error_current(lcWorld(), QStringLiteral("il sets lookup"));
    }
    return rows;
}

void WorldSource::_run(const TrackPtr& track) {
    // Cleared as the run's very last action, after its last answer, on every path.
    struct Idle {
        std::atomic<bool>& busy;
        ~Idle() { busy = false; }
    } idle{busy};
    // Declared outside the try so that the catch block can still answer with store rows when the
    // wiki or the cache fails.
    WorldRows store;
    try {
        if (!track) throw std::invalid_argument("no song to look up");
        const auto [artist, title] = world::split_song(*track);
        store = _store_rows(artist, title);
        const QString key = world::cache_key(artist, title);
        auto con = _db();
        {
            // The inner scope ends the read statement before the slow wiki request and the later
            // write to the same table.
            auto st = con->prepare(QStringLiteral("SELECT ts, data FROM cache WHERE key = ?"));
            st.bind(1, key);
            // The age is compared in seconds: 30 days * 86400 = 2592000. A row of exactly that age
            // already counts as expired.
            if (st.step() && now() - st.real(0) < double(world::CACHE_DAYS) * 86400.0) {
                if (std::optional<WorldRows> cached = decode_rows(st.text(1))) {
                    WorldRows all = store;
                    all.insert(all.end(), cached->begin(), cached->end());
                    Q_EMIT done(track, all, QString(), true);
                    return;
                }
                qCWarning(lcWorld, "world cache row unreadable, asking the wiki again");
            }
        }
        if (!store.empty()) Q_EMIT done(track, store, QString(), false);
        const WorldRows wiki = _fetch(artist, title);
        // Replaces an expired or unreadable row under the same key. An empty wiki answer is stored
        // as well, so a song without neighbours is not asked about again until the row expires.
        con->prepare(QStringLiteral("INSERT OR REPLACE INTO cache (key, ts, data) VALUES (?, ?, ?)"))
            .bind_all(key, now(), encode_rows(wiki))
            .run();
        con.reset();
        WorldRows all = store;
        all.insert(all.end(), wiki.begin(), wiki.end());
        Q_EMIT done(track, all, QString(), true);
    } catch (...) {
        const std::exception_ptr e = std::current_exception();
        log::error_current(lcWorld(), QStringLiteral("world lookup"));
        if (!store.empty())
            Q_EMIT done(track, store, QString(), true);
        else
            Q_EMIT done(track, WorldRows{}, failure_text(e), true);
    }
}

}  // namespace quarlo
