/*
 * Fills the store from YouTube and keeps it current. sync_in_background decides whether a run is
 * due and starts a worker, which calls sync. For each channel, sync finds the uploads playlist,
 * collects unknown video ids page by page and passes them to _read_videos, which looks for a
 * tracklist in the description and then in the comments. _refresh then drops rows of unlisted
 * channels and reads old rows again. The time of the run is written last, so a run that throws
 * stays due, and clearing _index makes the next _load see the new rows.
 */
#include "core/settings.h"
#include "djsets/djsets.h"
#include "djsets/djsets_log.h"
#include "djsets/tracklist.h"
#include "text/chars.h"
#include "text/html.h"
#include "util/codepoints.h"
#include "util/errors.h"
#include "util/http.h"
#include "util/json_parse.h"
#include "util/log.h"
#include "util/sqlite.h"
#include "util/worker.h"

#include <QSet>
#include <optional>
#include <stdexcept>

// The weekly synchronisation with the YouTube Data API. Every request costs the key one unit of
// a daily allowance, so pages are read only up to the first one that holds a stored video, and
// comments only for sets whose description holds no tracklist.

namespace quarlo::djsets {
namespace {

using Json = nlohmann::json;
using Params = std::vector<std::pair<QString, QString>>;

constexpr int PAGE = 50;  // ids per uploads page, per details request and per refresh batch
const QString USER_AGENT = QStringLiteral("Quarlo/1.0");

// Stands in for an absent snippet in _read_videos, where a reference needs an object that outlives
// the expression; its texts then read as empty.
const Json EMPTY_OBJECT = Json::object();

// A member that may be absent (or null) without failing the step.
const Json* optional_member(const Json& obj, const char* name) {
    // Only absence is tolerated: a parent that is not an object means the reply has another shape,
    // and that throws.
    if (!obj.is_object()) throw std::invalid_argument(std::string("a reply part is no object where \"") + name + "\" was expected");
    const auto it = obj.find(name);
    return it == obj.end() || it->is_null() ? nullptr : &*it;
}

// Empty when the member is absent or null; a member of another type than text throws.
QString optional_text(const Json& obj, const char* name) {
    const Json* v = optional_member(obj, name);
    return v ? QString::fromStdString(v->get<std::string>()) : QString();
}

// The `items` list of a reply; absent means none.
const Json& items_of(const Json& reply) {
    static const Json none = Json::array();
    const Json* items = optional_member(reply, "items");
    if (!items) return none;
    if (!items->is_array()) throw std::invalid_argument("\"items\" is no list");
    return *items;
}

// YouTube answers a read of a video whose comments are turned off with 403 "commentsDisabled".
bool comments_disabled(const http::HttpError& e) {
    if (e.status != 403) return false;
    const Json body = json_parse::bounded_or_discarded<Json>(e.body.begin(), e.body.end());
    // The const operator[] must not be used with a missing name, so contains is asked first. A
    // body of any other shape gives false, and the 403 then counts as a real failure.
    if (!body.is_object() || !body.contains("error") || !body["error"].is_object()) return false;
    const Json& errors = body["error"].value("errors", Json::array());
    if (!errors.is_array()) return false;
    for (const Json& err : errors)
        if (err.is_object() && err.value("reason", Json()).is_string() && err["reason"] == "commentsDisabled") return true;
    return false;
}

// The text handed to the callback of sync_in_background; an exception outside std::exception has
// no message, so its type name is used.
QString message_of(std::exception_ptr e) {
    try {
        std::rethrow_exception(e);
    } catch (const std::exception& x) {
        return QString::fromUtf8(x.what());
    } catch (...) {
        return errors::type_name(e);
    }
}

// The pending writes of a synchronisation: opened at the first write after a commit point, so a
// failure drops exactly what was not committed yet.
class Pending {
public:
    explicit Pending(sqlite::Db& con) : con_(con) {}
    // Does nothing while a transaction is open, so it can be called before each group of writes
    // without nesting transactions.
    void begin() {
        if (!tx_) tx_.emplace(con_);
    }
    void commit() {
        if (tx_) tx_->commit();
        // Emptied after the commit so that the next begin opens a new transaction.
        tx_.reset();
    }

private:
    sqlite::Db& con_;
    std::optional<sqlite::Transaction> tx_;
};

}  // namespace

// Seconds of an ISO 8601 duration: "PT1H2M3S" gives 3600 + 120 + 3 = 3723 and "P1DT2H" gives 86400
// + 7200 = 93600. A text that does not start with P gives 0, and so does "P1W", as weeks are not
// read.
std::int64_t _iso_seconds(const QString& d) {
    const std::u32string u = cp::to_u32(d);
    if (u.empty() || u[0] != 'P') return 0;
    size_t p = 1;
    // Digits followed by the unit letter; 0 (nothing read) otherwise. Huge numbers saturate.
    auto part = [&](char32_t unit) -> std::int64_t {
        size_t q = p;
        std::int64_t v = 0;
        while (q < u.size() && chars::is_digit(u[q])) {
            // The cap of 2^40 keeps both the next multiplication by 10 and the later one by 86400
            // within 64 bits.
            v = std::min<std::int64_t>(v * 10 + chars::digit_value(u[q]), std::int64_t(1) << 40);
            ++q;
        }
        // The position p stays put when the unit does not match, so the next unit reads the same
        // digits: in "PT45M" the hours step sees 45 before an M and gives 0, then the minutes step
        // takes it.
        if (q == p || q >= u.size() || u[q] != unit) return 0;
        p = q + 1;
        return v;
    };
    const std::int64_t days = part('D');
    if (p < u.size() && u[p] == 'T') ++p;
    const std::int64_t hours = part('H');
    const std::int64_t minutes = part('M');
    const std::int64_t seconds = part('S');
    return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

// True when no run was ever completed or the last is more than SYNC_DAYS old. A stored time that
// is not a number throws.
bool IsraeliSets::needs_sync() const {
    auto con = _db();
    auto st = con->prepare(QStringLiteral("SELECT v FROM meta WHERE k='synced'"));
    if (!st.step()) return true;
    bool ok = false;
    const double synced = chars::trimmed(st.text(0)).toDouble(&ok);
    if (!ok) throw std::runtime_error("the time of the last DJ-set synchronisation is no number");
    return now() - synced > double(SYNC_DAYS) * 86400.0;
}

// Returns true only when a worker was started; on false the callback is not called. force skips
// only the age test, not the tests for a running synchronisation, can_sync or a key. needs_sync
// opens the store, so this can throw.
bool IsraeliSets::sync_in_background(bool force, SyncDone done) {
    if (syncing.load() || !can_sync()) return false;
    if (!force && !needs_sync()) return false;
    if (!settings || settings->text("yt_api_key").isEmpty()) return false;
    // Set before the worker starts, so that the destructor already waits for it and a later call
    // is refused.
    syncing.store(true);
    worker::start_worker(QStringLiteral("djsets sync"), [this, done = std::move(done)] {
        try {
            const int n = sync();
            if (done) done(n, QString());
        } catch (...) {
            const std::exception_ptr e = std::current_exception();
            log::error_with(lcDjsets(), QStringLiteral("il sets sync"), e);
            if (done) {
                // An exception from the callback is caught here so that syncing is still cleared
                // below; otherwise the destructor would wait forever.
                try {
                    done(0, message_of(e));
                } catch (...) {
                    log::error_current(lcDjsets(), QStringLiteral("il sets sync"));
                }
            }
        }
        syncing.store(false);  // last: the object may go away once this is false
    });
    return true;
}

// needs_sync may throw, and an exception leaving a noexcept function ends the program, so it is
// logged and reported as not started.
bool IsraeliSets::sync_from_timer() noexcept {
    try {
        return sync_in_background();
    } catch (...) {
        log::error_current(lcDjsets(), QStringLiteral("il sets sync"));
        return false;
    }
}

// One GET request, answered with the parsed JSON. Failures keep different types, since
// _from_comments must tell an HTTP status from a network error; a key made of spaces alone counts
// as no key.
IsraeliSets::Json IsraeliSets::_get(const QString& path, const Params& params) const {
    const QString key = chars::trimmed(settings ? settings->text("yt_api_key") : QString());
    if (key.isEmpty()) throw std::runtime_error("no YouTube key");
    http::Request request;
    request.url = options_.api + path;
    request.query = params;
    request.query.emplace_back(QStringLiteral("key"), key);
    request.headers = {{QStringLiteral("User-Agent"), USER_AGENT}};
    request.timeout = options_.timeout;
    http::Response response;
    try {
        response = http::perform(request);
    } catch (const http::NetworkError& e) {
        // The client's text names the host only; the path says which step failed.
        throw http::NetworkError(std::string(e.what()) + " at " + path.toStdString(), e.curl_code, e.timed_out);
    }
    response.raise_for_status(path);
    try {
        return json_parse::bounded<Json>(response.body.begin(), response.body.end());
    } catch (const std::exception& e) {
        throw std::runtime_error("the answer at " + path.toStdString() + " is no JSON: " + e.what());
    }
}

// Reads the details of up to PAGE videos and writes one row for each one returned; ids missing
// from the reply get no row, which _refresh relies on. It returns how many have a tracklist, not
// how many were written. The caller owns the transaction.
int IsraeliSets::_read_videos(sqlite::Db& con, const QStringList& ids, const QString& channel, const QString& dj) {
    const Json reply = _get(QStringLiteral("/videos"), {{QStringLiteral("part"), QStringLiteral("snippet,contentDetails")},
                                                        {QStringLiteral("id"), ids.join(QLatin1Char(','))}});
    auto insert = con.prepare(
        QStringLiteral("INSERT OR REPLACE INTO videos (vid, channel, dj, title, published, seconds, tracks, src, fetched) "
                       "VALUES (?,?,?,?,?,?,?,?,?)"));
    int n = 0;
    for (const Json& item : items_of(reply)) {
        const QString vid = QString::fromStdString(item.at("id").get<std::string>());
        const Json* sn_member = optional_member(item, "snippet");
        const Json& sn = sn_member ? *sn_member : EMPTY_OBJECT;
        const Json* details = optional_member(item, "contentDetails");
        const std::int64_t secs = details ? _iso_seconds(optional_text(*details, "duration")) : 0;
        QStringList tracks;
        QString src;
        // Shorter videos are stored too, with an empty tracklist: their ids are then known, and
        // later runs do not take them for new ones.
        if (secs >= MIN_SET_SECONDS) {
            tracks = parse_tracklist(optional_text(sn, "description"));
            if (!tracks.isEmpty()) {
                src = QStringLiteral("description");
            } else {
                tracks = _from_comments(vid);
                if (!tracks.isEmpty()) src = QStringLiteral("comment");
            }
        }
        // The whole row is replaced, so a video read again also gets a new fetched time.
        insert.bind_all(vid, channel, dj, html::unescape(optional_text(sn, "title")), optional_text(sn, "publishedAt"),
                        secs, tracks_json(tracks), src, now());
        insert.run();
        if (!tracks.isEmpty()) ++n;
    }
    return n;
}

// Picks the longest tracklist among up to 20 comments. On a tie the earlier comment stays, which
// is the more relevant one in the requested order: lengths 0, 12 and 12 give the second.
QStringList IsraeliSets::_from_comments(const QString& vid) const {
    Json reply;
    try {
        reply = _get(QStringLiteral("/commentThreads"), {{QStringLiteral("part"), QStringLiteral("snippet")},
                                                         {QStringLiteral("videoId"), vid},
                                                         {QStringLiteral("maxResults"), QStringLiteral("20")},
                                                         {QStringLiteral("order"), QStringLiteral("relevance")},
                                                         {QStringLiteral("textFormat"), QStringLiteral("plainText")}});
    } catch (const http::HttpError& e) {
        // Comments turned off, or the video gone: no comment tracklist. A used-up quota, a rate
        // limit or a server error must not pass for "no tracklist": it ends the synchronisation.
        if (e.status == 404 || comments_disabled(e)) return {};
        throw;
    }
    QStringList best;
    for (const Json& item : items_of(reply)) {
        const QString text = optional_text(item.at("snippet").at("topLevelComment").at("snippet"), "textDisplay");
        QStringList lines = parse_tracklist(text);
        if (lines.size() > best.size()) best = std::move(lines);
    }
    return best;
}

// Rows not read for REFRESH_DAYS are asked for again in batches of PAGE, each committed on its
// own, so a failure in a later batch keeps the earlier ones.
void IsraeliSets::_refresh(sqlite::Db& con) {
    const double cutoff = now() - double(REFRESH_DAYS) * 86400.0;
    Pending pending(con);
    pending.begin();
    QStringList marks;
    // One placeholder per channel. With no channels the list is empty, which SQLite accepts, and
    // then every row matches NOT IN.
    for (qsizetype i = 0; i < qsizetype(djs().size()); ++i) marks << QStringLiteral("?");
    auto drop = con.prepare(QStringLiteral("DELETE FROM videos WHERE channel NOT IN (") + marks.join(QLatin1Char(',')) +
                            QLatin1Char(')'));
    for (size_t i = 0; i < djs().size(); ++i) drop.bind(int(i) + 1, djs()[i].id);
    drop.run();

    struct Old {
        QString vid, channel, dj;
    };
    // Selected after the delete and in the same transaction, so rows of dropped channels are not
    // requested again. The full list is copied first because the loop below rewrites the same
    // table.
    std::vector<Old> old;
    {
        auto st = con.prepare(QStringLiteral("SELECT vid, channel, dj FROM videos WHERE fetched IS NULL OR fetched < ?"));
        st.bind(1, cutoff);
        while (st.step()) old.push_back({st.text(0), st.text(1), st.text(2)});
    }
    for (size_t start = 0; start < old.size(); start += PAGE) {
        const size_t end = std::min(old.size(), start + PAGE);
        // _read_videos writes one channel and dj to all rows of a call, so a batch is split by
        // that pair: 30 videos of one channel and 20 of another take two requests.
        std::vector<std::pair<std::pair<QString, QString>, QStringList>> groups;  // in order of first appearance
        for (size_t i = start; i < end; ++i) {
            const std::pair<QString, QString> key{old[i].channel, old[i].dj};
            auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
            if (it == groups.end()) it = groups.insert(groups.end(), {key, {}});
            it->second << old[i].vid;
        }
        // For the first batch the transaction of the delete is still open, so both are committed
        // together.
        pending.begin();
        for (const auto& [key, ids] : groups) _read_videos(con, ids, key.first, key.second);
        // What the service did not return is gone from YouTube, so it goes from the store too.
        auto fetched = con.prepare(QStringLiteral("SELECT fetched FROM videos WHERE vid=?"));
        auto remove = con.prepare(QStringLiteral("DELETE FROM videos WHERE vid=?"));
        for (size_t i = start; i < end; ++i) {
            fetched.bind(1, old[i].vid);
            // A row just read again has a time past the cutoff; one the reply left out keeps its
            // old time, or 0 for null, and falls below it.
            const double when = fetched.step() && !fetched.is_null(0) ? fetched.real(0) : 0.0;
            // A statement must be reset before the next id can be bound.
            fetched.reset();
            if (when < cutoff) {
                remove.bind(1, old[i].vid);
                remove.run();
            }
        }
        pending.commit();
    }
    // With no old rows the loop never ran, and this is what commits the delete; after a batch it
    // does nothing.
    pending.commit();
    if (!old.empty()) qCInfo(lcDjsets, "il sets: refreshed %d stored videos", int(old.size()));
}

// Runs the whole synchronisation in the calling thread and returns the number of new videos that
// have a tracklist.
int IsraeliSets::sync() {
    auto con = _db();
    QSet<QString> known;
    {
        auto st = con->prepare(QStringLiteral("SELECT vid FROM videos"));
        while (st.step()) known.insert(st.text(0));
    }
    int new_sets = 0;
    for (const Channel& channel : djs()) {
        QString uploads;
        // Only a failure to find the uploads list, an empty "items" included, skips to the next
        // channel. An error further down leaves sync.
        try {
            const Json reply = _get(QStringLiteral("/channels"),
                                    {{QStringLiteral("part"), QStringLiteral("contentDetails")}, {QStringLiteral("id"), channel.id}});
            uploads = QString::fromStdString(
                reply.at("items").at(0).at("contentDetails").at("relatedPlaylists").at("uploads").get<std::string>());
        } catch (...) {
            qCWarning(lcDjsets, "il sets: channel %s (%s) failed: %s", qUtf8Printable(channel.dj),
                      qUtf8Printable(channel.id), qUtf8Printable(errors::describe(std::current_exception())));
            continue;
        }
        QStringList fresh_ids;
        QString token;
        for (;;) {
            Params params{{QStringLiteral("part"), QStringLiteral("contentDetails")},
                          {QStringLiteral("playlistId"), uploads},
                          {QStringLiteral("maxResults"), QString::number(PAGE)}};
            if (!token.isEmpty()) params.emplace_back(QStringLiteral("pageToken"), token);
            const Json page = _get(QStringLiteral("/playlistItems"), params);
            qsizetype ids = 0, fresh = 0;
            for (const Json& item : items_of(page)) {
                const QString vid = QString::fromStdString(item.at("contentDetails").at("videoId").get<std::string>());
                ++ids;
                // The rest of the page is still looked at after a known id: a page of 50 with 2
                // known ones adds 48 and is then the last page read.
                if (!known.contains(vid)) {
                    fresh_ids << vid;
                    ++fresh;
                }
            }
            token = optional_text(page, "nextPageToken");
            // A page that holds a stored video is where the last synchronisation stopped.
            if (token.isEmpty() || fresh < ids) break;
        }
        // All new videos of a channel are committed together, after the last page was read. If
        // only the newest were kept after a failure, the next run would stop at the page that
        // holds them and miss the older ones.
        sqlite::Transaction tx(*con);
        for (qsizetype i = 0; i < fresh_ids.size(); i += PAGE)
            new_sets += _read_videos(*con, fresh_ids.mid(i, PAGE), channel.id, channel.dj);
        tx.commit();
        qCInfo(lcDjsets, "il sets: %s — %d new videos", qUtf8Printable(channel.dj), int(fresh_ids.size()));
    }
    // Comes after the new videos, whose fresh fetched times keep them out of this pass.
    _refresh(*con);
    {
        sqlite::Transaction tx(*con);
        con->prepare(QStringLiteral("INSERT OR REPLACE INTO meta VALUES ('synced', ?)"))
            .bind(1, QString::number(now(), 'f', 6))
            .run();
        tx.commit();
    }
    con.reset();
    // Whoever still holds the old index keeps it alive through its shared pointer.
    _index.store(nullptr);
    return new_sets;
}

}  // namespace quarlo::djsets
