/*
 * Keeps DJ sets in an SQLite file and turns them, together with song pairs from a JSON file, into
 * the in-memory index of keyed lines. Opening goes through _db, which creates the tables and adds
 * the fetched column, so the constructor's check and later calls meet the same schema. _load reads
 * the stored tracklists, keys each line with set_line, appends the pairs and caches the result in
 * _index until a synchronisation clears it. BundledSets replaces _load and works from the JSON
 * file alone, without a store.
 */
#include "brand/brand.h"
#include "djsets/djsets.h"
#include "djsets/djsets_log.h"
#include "djsets/tracklist.h"
#include "util/errors.h"
#include "util/log.h"
#include "util/sqlite.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <chrono>
#include <sqlite3.h>
#include <stdexcept>
#include <thread>

QUARLO_LOGGER(lcDjsets, "quarlo.djsets")

namespace quarlo::djsets {
namespace {

using Json = nlohmann::json;

// A position in "songs": an integer from 0 to size - 1.
size_t position(const Json& v, size_t size) {
    // The parser gives non-negative integers the unsigned type; the signed test below covers a
    // value held as signed. With 5 songs, 4 passes, while 5, -1 and 2.0 all throw.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() < size) return size_t(v.get<std::uint64_t>());
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0 && std::uint64_t(v.get<std::int64_t>()) < size)
        return size_t(v.get<std::int64_t>());
    throw std::out_of_range("a pair names no song: " + v.dump());
}

// The count of a pair as a signed integer. An unsigned value above INT64_MAX throws here, because
// get would turn it into a negative number.
std::int64_t count_of(const Json& v) {
    if (v.is_number_integer() && !(v.is_number_unsigned() && v.get<std::uint64_t>() > std::uint64_t(INT64_MAX)))
        return v.get<std::int64_t>();
    throw std::invalid_argument("a pair count is no integer: " + v.dump());
}

QString id_text(const Json& v) {
    if (v.is_string()) return QString::fromStdString(v.get<std::string>());
    // Unsigned comes first because is_number_integer is true for unsigned values too, and an id
    // above INT64_MAX read as signed would come out negative.
    if (v.is_number_unsigned()) return QString::number(v.get<std::uint64_t>());
    if (v.is_number_integer()) return QString::number(v.get<std::int64_t>());
    throw std::invalid_argument("a pair id is neither a number nor a text: " + v.dump());
}

// The columns a usable store must have. The column fetched is left out because _db adds it to a
// table that lacks it.
const QStringList& video_columns() {
    static const QStringList columns = {QStringLiteral("vid"),       QStringLiteral("channel"), QStringLiteral("dj"),
                                        QStringLiteral("title"),     QStringLiteral("published"),
                                        QStringLiteral("seconds"),   QStringLiteral("tracks"),  QStringLiteral("src")};
    return columns;
}

// The column names of videos, taken from field 1 of each table_info row. A missing table gives an
// empty set, not an error.
QSet<QString> columns_of(sqlite::Db& con) {
    QSet<QString> names;
    auto st = con.prepare(QStringLiteral("PRAGMA table_info(videos)"));
    while (st.step()) names.insert(st.text(1));
    return names;
}

}  // namespace

const std::vector<Channel>& IL_DJS() {
    // The owner supplies the channels; until then the synchronisation reads none.
    static const std::vector<Channel> channels;
    return channels;
}

QString BUNDLE() { return brand::assets_dir() + QStringLiteral("/world_sets.json"); }

// Keys one line for comparison, keeping the text as given at the end. A title "Blue Night Remix"
// gets the title key "bl ngt", since "rmks" is a generic word, and the flat form "blngt".
SetLine set_line(const QString& text) {
    const auto [artist, title] = split_line(text);
    SetLine line{skeleton(artist), _core(title), {}, text};
    line.flat = spaceless(line.title);
    return line;
}

QString tracks_json(const QStringList& lines) {
    QString out = QStringLiteral("[");
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i) out += QStringLiteral(", ");
        out += QLatin1Char('"');
        for (QChar c : lines[i]) {
            switch (c.unicode()) {
            case '"': out += QStringLiteral("\\\""); break;
            case '\\': out += QStringLiteral("\\\\"); break;
            case '\n': out += QStringLiteral("\\n"); break;
            case '\r': out += QStringLiteral("\\r"); break;
            case '\t': out += QStringLiteral("\\t"); break;
            case '\b': out += QStringLiteral("\\b"); break;
            case '\f': out += QStringLiteral("\\f"); break;
            default:
                if (c.unicode() < 0x20)
                    out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
                else
                    out += c;
            }
        }
        out += QLatin1Char('"');
    }
    return out + QLatin1Char(']');
}

namespace {
// A build without the shipped pairs is an expected one: said once, when the store is made.
void note_missing_bundle(const QString& path) {
    if (!QFileInfo::exists(path))
        qCInfo(lcDjsets, "no shipped song pairs (%s is not there): none are added to the sets", qUtf8Printable(path));
}
}  // namespace

// Reads the pairs of the given kinds, in the order of kinds, as rows of two lines each. It is all
// or nothing: one bad song or pair row drops the rows gathered so far, and the error is logged
// instead of thrown, so the caller goes on without pairs.
std::vector<SetRow> bundled(const QStringList& kinds, const QString& path) {
    if (!QFileInfo::exists(path)) return {};  // told when the store was made
    try {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error("cannot read " + path.toStdString() + ": " + file.errorString().toStdString());
        const QByteArray bytes = file.readAll();
        // The JSON parser skips a leading byte-order mark by itself, so a file that has one must
        // be turned away before parsing.
        if (bytes.startsWith("\xEF\xBB\xBF")) throw std::runtime_error("the file begins with a byte-order mark");
        const Json doc = Json::parse(bytes.begin(), bytes.end());
        const Json& songs = doc.at("songs");
        if (!songs.is_array()) throw std::invalid_argument("\"songs\" is no list");
        std::vector<SetLine> lines;
        lines.reserve(songs.size());
        // Each song is keyed once here; the pairs below only copy the finished lines by position.
        for (const Json& s : songs) lines.push_back(set_line(QString::fromStdString(s.get<std::string>())));
        std::vector<SetRow> rows;
        for (const QString& kind : kinds) {
            const Json& pairs = doc.at(kind.toStdString());
            if (!pairs.is_array()) throw std::invalid_argument("\"" + kind.toStdString() + "\" is no list");
            for (const Json& p : pairs) {
                if (!p.is_array() || p.size() != 4) throw std::invalid_argument("a pair row is not four values: " + p.dump());
                const size_t i = position(p[0], lines.size());
                const size_t j = position(p[1], lines.size());
                // The pair [0, 3, 7, "ab"] becomes a row with no title, "#ab" where a stored set
                // has its dj, songs 0 and 3 as its lines, and the count 7.
                rows.push_back(SetRow{QString(), QStringLiteral("#") + id_text(p[3]), {lines[i], lines[j]}, count_of(p[2])});
            }
        }
        return rows;
    } catch (...) {
        log::error_current(lcDjsets(), QStringLiteral("bundled sets"));
        return {};
    }
}

// --- IsraeliSets: the store file ---

IsraeliSets::IsraeliSets(const QString& data_dir, Settings* settings, Options options)
    : settings(settings), db_path(QDir(data_dir).filePath(QStringLiteral("djsets.db"))), options_(std::move(options)) {
    open_or_replace();
    note_missing_bundle(bundle_path());
}

IsraeliSets::IsraeliSets(NoStore, Options options) : options_(std::move(options)) { note_missing_bundle(bundle_path()); }

// Blocks for as long as a running synchronisation takes, its web requests included.
IsraeliSets::~IsraeliSets() {
    // The worker of a background synchronisation uses this object until its very last step.
    while (syncing.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Seconds since 1970 unless the options supply a clock. The fetched and synced times and the ages
// computed from them all use this one source.
double IsraeliSets::now() const {
    return options_.clock ? options_.clock() : double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
}

QString IsraeliSets::bundle_path() const { return options_.bundle.isEmpty() ? BUNDLE() : options_.bundle; }

void IsraeliSets::open_or_replace() {
    // The check opens the file through _db, so a new file has its tables before the columns are
    // compared. It is needed because CREATE TABLE IF NOT EXISTS leaves an existing table with
    // other columns as it is.
    auto check = [this] {
        auto con = _db();
        const QSet<QString> have = columns_of(*con);
        for (const QString& c : video_columns())
            if (!have.contains(c)) throw sqlite::Error("the table videos has no column " + c.toStdString(), SQLITE_ERROR);
    };
    sqlite::open_or_move_aside(db_path, check, lcDjsets(), "djsets store");
}

// Opens a new connection for each call and hands it to the caller, so no connection is kept in the
// object.
std::unique_ptr<sqlite::Db> IsraeliSets::_db() const {
    auto con = std::make_unique<sqlite::Db>(db_path);
    con->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS videos (vid TEXT PRIMARY KEY, channel TEXT, dj TEXT, title TEXT, "
                             "published TEXT, seconds INTEGER, tracks TEXT, src TEXT)"));
    con->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS meta (k TEXT PRIMARY KEY, v TEXT)"));
    if (!columns_of(*con).contains(QStringLiteral("fetched"))) {
        // Rows stored before the column existed count as read now, so they are read again
        // REFRESH_DAYS later like any other. Checked again under the write lock: another
        // connection may have added it meanwhile.
        sqlite::Transaction tx(*con);
        if (!columns_of(*con).contains(QStringLiteral("fetched"))) {
            con->exec(QStringLiteral("ALTER TABLE videos ADD COLUMN fetched REAL"));
            con->prepare(QStringLiteral("UPDATE videos SET fetched = ?")).bind(1, now()).run();
        }
        tx.commit();
    }
    return con;
}

// One row per dj: videos, those of at least MIN_SET_SECONDS, and those with a tracklist. SQLite
// comparisons yield 0 or 1, so SUM counts the rows that match.
std::vector<DjStats> IsraeliSets::stats() const {
    auto con = _db();
    auto st = con->prepare(QStringLiteral(
        "SELECT dj, COUNT(*), SUM(seconds >= ?), SUM(tracks != '[]') FROM videos GROUP BY dj"));
    st.bind(1, MIN_SET_SECONDS);
    std::vector<DjStats> out;
    while (st.step()) out.push_back({st.text(0), st.integer(1), st.integer(2), st.integer(3)});
    return out;
}

SetIndex IsraeliSets::_load() {
    if (SetIndex current = _index.load()) return current;
    auto rows = std::make_shared<std::vector<SetRow>>();
    {
        auto con = _db();
        // The publication times are ISO texts, which sort as text in time order, so the newest
        // sets come first and the pairs follow after them.
        auto st = con->prepare(
            QStringLiteral("SELECT title, dj, tracks FROM videos WHERE tracks != '[]' ORDER BY published DESC"));
        while (st.step()) {
            SetRow row{st.text(0), st.text(1), {}, 1};
            const Json tracks = Json::parse(st.text(2).toStdString());
            if (!tracks.is_array()) throw std::invalid_argument("stored tracks are no list");
            row.lines.reserve(tracks.size());
            for (const Json& t : tracks) {
                if (!t.is_string()) throw std::invalid_argument("a stored track is no text");
                row.lines.push_back(set_line(_clean_line(QString::fromStdString(t.get<std::string>())).first));
            }
            rows->push_back(std::move(row));
        }
    }
    std::vector<SetRow> pairs = bundled({QStringLiteral("paste")}, bundle_path());
    rows->insert(rows->end(), std::make_move_iterator(pairs.begin()), std::make_move_iterator(pairs.end()));
    SetIndex built = std::move(rows);
    // Stored only once the whole list is built: if a stored row throws above, the index stays
    // empty and the next call tries again.
    _index.store(built);
    return built;
}

// --- BundledSets ---

BundledSets::BundledSets(Options options) : IsraeliSets(NoStore{}, std::move(options)) {}

// There is no store to fill, so nothing starts and the callback is not called.
bool BundledSets::sync_in_background(bool, SyncDone) { return false; }

// Caches like the base version, but also takes the "yt" pairs, which the base version leaves out.
SetIndex BundledSets::_load() {
    if (SetIndex current = _index.load()) return current;
    SetIndex built = std::make_shared<const std::vector<SetRow>>(
        bundled({QStringLiteral("yt"), QStringLiteral("paste")}, bundle_path()));
    _index.store(built);
    return built;
}

}  // namespace quarlo::djsets
