#include "telegram/tg_ready.h"

#include "text/textutil.h"
#include "util/log.h"

#include <QFile>
#include <QHash>
#include <algorithm>
#include <atomic>
#include <nlohmann/json.hpp>
#include <optional>

QUARLO_LOGGER(lcTgReady, "quarlo.tg_ready")

namespace quarlo::tg_ready {
namespace {

using Json = nlohmann::json;
using sqlite::Value;

std::atomic<bool> g_json{true};

const QString SAVED = QStringLiteral(
    "r.src AS rs, r.display AS rd_, r.hay AS rh, r.regular AS rr, r.quality AS rq, r.junk AS rj, r.name_key AS rk");
const QString NONE = QStringLiteral(
    "NULL AS rs, NULL AS rd_, NULL AS rh, NULL AS rr, NULL AS rq, NULL AS rj, NULL AS rk");
const QString SELECT_SONG = QStringLiteral(
    "SELECT f.rowid AS rid, f.chat_id AS c, f.msg_id AS m, f.name AS n, f.title AS ti, f.performer AS pe, "
    "f.size AS sz, f.date AS d, ");

const QStringList& NAMES() {
    static const QStringList v{QStringLiteral("rid"), QStringLiteral("c"),  QStringLiteral("m"),   QStringLiteral("n"),
                               QStringLiteral("ti"),  QStringLiteral("pe"), QStringLiteral("sz"),  QStringLiteral("d"),
                               QStringLiteral("rs"),  QStringLiteral("rd_"), QStringLiteral("rh"), QStringLiteral("rr"),
                               QStringLiteral("rq"),  QStringLiteral("rj"), QStringLiteral("rk")};
    return v;
}

bool is_null(const Value& v) { return std::holds_alternative<std::monostate>(v); }

QString text_of(const Value& v) {
    if (const auto* s = std::get_if<QString>(&v)) return *s;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return QString::number(*i);
    if (const auto* d = std::get_if<double>(&v)) return QString::number(*d, 'g', 17);
    if (const auto* b = std::get_if<QByteArray>(&v)) return QString::fromUtf8(*b);
    return {};
}

std::int64_t int_of(const Value& v) {
    if (const auto* i = std::get_if<std::int64_t>(&v)) return *i;
    if (const auto* d = std::get_if<double>(&v)) return static_cast<std::int64_t>(*d);
    if (const auto* s = std::get_if<QString>(&v)) return s->toLongLong();
    return 0;
}

double real_of(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return double(*i);
    if (const auto* s = std::get_if<QString>(&v)) return s->toDouble();
    return 0.0;
}

// Reads the one JSON text of a query's rows, an array of arrays of plain values, straight into
// rows: no document is built in between, which for 100,000 songs is most of the time.
struct RowsReader {
    explicit RowsReader(std::size_t columns) : columns(columns) {}
    std::size_t columns;
    std::vector<Row> rows;
    std::string error;
    int depth = 0;

    bool put(Value v) {
        if (depth != 2) return fail("a value outside a row");
        rows.back().push_back(std::move(v));
        return true;
    }
    bool fail(const char* what) {
        error = what;
        return false;
    }
    bool null() { return put(std::monostate{}); }
    bool boolean(bool b) { return put(std::int64_t(b ? 1 : 0)); }
    bool number_integer(Json::number_integer_t n) { return put(std::int64_t(n)); }
    bool number_unsigned(Json::number_unsigned_t n) { return put(std::int64_t(n)); }
    bool number_float(Json::number_float_t d, const Json::string_t&) { return put(double(d)); }
    bool string(Json::string_t& text) { return put(QString::fromUtf8(text.data(), qsizetype(text.size()))); }
    bool binary(Json::binary_t&) { return fail("binary data in the rows"); }
    bool start_object(std::size_t) { return fail("an object in the rows"); }
    bool key(Json::string_t&) { return fail("an object in the rows"); }
    bool end_object() { return fail("an object in the rows"); }
    bool start_array(std::size_t) {
        if (++depth > 2) return fail("nested rows");
        if (depth == 2) {
            rows.emplace_back();
            rows.back().reserve(columns);
        }
        return true;
    }
    bool end_array() {
        if (depth == 2 && rows.back().size() != columns) return fail("a row of another shape");
        --depth;
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) { return fail(e.what()); }
};

void bind_all(sqlite::Statement& st, const std::vector<Value>& args) {
    for (std::size_t i = 0; i < args.size(); ++i) st.bind(int(i) + 1, args[i]);
}

// The song row: chat, msg, name, title, performer, size, date (the tg_files columns without
// the duration), as the joined row holds it in columns 1 to 7.
struct Song {
    std::int64_t chat = 0;
    std::int64_t msg = 0;
    QString name, title, performer;
    std::int64_t size = 0;
    double date = 0.0;
    bool has_date = false;
};

QString src_of(const Song& s) { return s.name + QLatin1Char(' ') + s.title + QLatin1Char(' ') + s.performer; }

// Equal texts stored once: the first text of a content is kept and handed out for later ones.
class Pool {
public:
    QString one(const QString& s) {
        if (s.isEmpty()) return s;
        const auto it = pool_.constFind(s);
        if (it != pool_.constEnd()) return *it;
        pool_.insert(s, s);
        return s;
    }

private:
    QHash<QString, QString> pool_;
};

Track new_track(const Song& s, const Chats& chats) {
    QString group;
    for (const auto& [id, title] : chats)
        if (id == s.chat) {
            group = title;
            break;
        }
    Track t{.path = s.name,
            .title = s.title,
            .artist = s.performer,
            .source = QStringLiteral("telegram"),
            .tg = telegram_post({.msg = s.msg, .chat = s.chat, .group = group, .date = s.has_date ? s.date : 0.0}),
            .size = s.size};
    return t;
}

struct Values {
    QString display, hay;
    bool regular = false;
    std::int64_t quality = 0;
    bool junk = false;
    QString name_key;
    bool operator==(const Values&) const = default;
};

Values values_of(const Track& t) {
    return {t.display, t.hay, t.regular, t.quality, t.junk_tags.value_or(false), t.name_key.value_or(QString())};
}

Song song_of(const Row& r, Pool* pool) {
    auto text = [&](const Value& v) { return pool ? pool->one(text_of(v)) : text_of(v); };
    Song s;
    s.chat = int_of(r[1]);
    s.msg = int_of(r[2]);
    s.name = text(r[3]);
    s.title = text(r[4]);
    s.performer = text(r[5]);
    s.size = is_null(r[6]) ? 0 : int_of(r[6]);
    s.has_date = !is_null(r[7]);
    s.date = s.has_date ? real_of(r[7]) : 0.0;
    return s;
}

QString marks_for(std::size_t n) {
    QStringList m;
    for (std::size_t i = 0; i < n; ++i) m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

bool saved_ok(sqlite::Db& con, const QString& marks, const std::vector<Value>& keys) {
    {
        sqlite::Statement st(con, QStringLiteral("SELECT v FROM rd.info WHERE k = 'rules'"));
        if (!st.step() || st.is_null(0) || st.text(0) != RULES) return false;
    }
    std::int64_t n = 0;
    {
        sqlite::Statement st(con, QStringLiteral("SELECT count(*) FROM tg_files WHERE chat_id IN (") + marks + QLatin1Char(')'));
        bind_all(st, keys);
        if (st.step()) n = st.integer(0);
    }
    const std::int64_t step = std::max<std::int64_t>(1, n / SAMPLE);
    std::vector<Value> args = keys;
    args.emplace_back(step);
    const QString inner = SELECT_SONG + SAVED +
                          QStringLiteral(" FROM tg_files f JOIN rd.ready r ON r.chat_id = f.chat_id AND r.msg_id = f.msg_id "
                                         "WHERE f.chat_id IN (") +
                          marks + QStringLiteral(") AND f.rowid % ? = 0 LIMIT ") + QString::number(2 * SAMPLE);
    for (const Row& r : _json_rows(con, inner, NAMES(), args)) {
        const Song s = song_of(r, nullptr);
        if (is_null(r[8]) || text_of(r[8]) != src_of(s)) continue;
        Track t = new_track(s, {});
        t.finalize();
        const Values saved{text_of(r[9]), text_of(r[10]), int_of(r[11]) != 0, int_of(r[12]), int_of(r[13]) != 0,
                           text_of(r[14])};
        if (!(values_of(t) == saved)) return false;
    }
    return true;
}

void write_saved(const QString& path, const std::vector<std::pair<Song, TrackPtr>>& fresh, bool whole) {
    try {
        if (whole && QFile::exists(path) && !QFile::remove(path))
            throw std::runtime_error("cannot delete " + path.toStdString());
        auto con = _open(path);
        sqlite::Transaction tx(*con);
        sqlite::Statement ins(*con, QStringLiteral("INSERT OR REPLACE INTO ready VALUES (?,?,?,?,?,?,?,?,?)"));
        for (const auto& [song, t] : fresh) {
            ins.bind_all(song.chat, song.msg, src_of(song), t->display, t->hay, t->regular, t->quality,
                         t->junk_tags.value_or(false), t->name_key.value_or(QString()));
            ins.run();
        }
        sqlite::Statement rules(*con, QStringLiteral("INSERT OR REPLACE INTO info VALUES ('rules', ?)"));
        rules.bind(1, RULES);
        rules.run();
        tx.commit();
    } catch (const std::exception& e) {
        qCInfo(lcTgReady, "telegram saved names not written: %s", e.what());
    }
}

}  // namespace

void _set_json_functions(bool on) { g_json = on; }

std::unique_ptr<sqlite::Db> _open(const QString& path) {
    auto db = std::make_unique<sqlite::Db>(path);
    db->exec(QStringLiteral("CREATE TABLE IF NOT EXISTS info (k TEXT PRIMARY KEY, v TEXT)"));
    db->exec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS ready (chat_id INTEGER, msg_id INTEGER, src TEXT, display TEXT, hay TEXT, "
        "regular INTEGER, quality INTEGER, junk INTEGER, name_key TEXT, PRIMARY KEY (chat_id, msg_id))"));
    return db;
}

std::vector<Row> _json_rows(sqlite::Db& con, const QString& inner, const QStringList& names,
                            const std::vector<Value>& args) {
    try {
        if (!g_json) throw sqlite::Error("no such function: json_group_array", 1);
        const QString sql = QStringLiteral("SELECT json_group_array(json_array(") + names.join(QStringLiteral(", ")) +
                            QStringLiteral(")) FROM (") + inner + QLatin1Char(')');
        sqlite::Statement st(con, sql);
        bind_all(st, args);
        QByteArray text;
        if (st.step()) text = st.blob(0);
        RowsReader reader(std::size_t(names.size()));
        if (!Json::sax_parse(text.constData(), text.constData() + text.size(), &reader) || !reader.error.empty())
            throw std::runtime_error(reader.error.empty() ? "the rows are not JSON" : reader.error);
        std::vector<Row> out = std::move(reader.rows);
        return out;
    } catch (const std::exception& e) {
        qCInfo(lcTgReady, "list read row by row: %s", e.what());
    }
    sqlite::Statement st(con, inner);
    bind_all(st, args);
    std::vector<Row> out;
    while (st.step()) {
        Row row;
        row.reserve(names.size());
        for (int i = 0; i < names.size(); ++i) row.push_back(st.value(i));
        out.push_back(std::move(row));
    }
    return out;
}

std::vector<TrackPtr> load(const QString& db_path, const QString& ready_path, const Chats& chats) {
    std::vector<Value> keys;
    for (const auto& [id, title] : chats) keys.emplace_back(id);
    if (keys.empty()) return {};
    const QString marks = marks_for(keys.size());

    std::vector<TrackPtr> out;
    std::vector<std::pair<Song, TrackPtr>> fresh;
    bool use = false;
    {
        sqlite::Db con(db_path);
        {
            // Hebrew direction from each name's own evidence, as the saved values were made.
            const NoVocabScope no_vocab = textutil::without_vocab();
            Pool pool;
            try {
                _open(ready_path);
                sqlite::Statement attach(con, QStringLiteral("ATTACH DATABASE ? AS rd"));
                attach.bind(1, ready_path);
                attach.run();
                use = saved_ok(con, marks, keys);
            } catch (const sqlite::Error& e) {
                qCInfo(lcTgReady, "telegram saved names not used: %s", e.what());
                use = false;
            }
            if (!use) qCInfo(lcTgReady, "telegram names are prepared again");

            const QString from = use ? SAVED + QStringLiteral(" FROM tg_files f LEFT JOIN rd.ready r ON r.chat_id = f.chat_id "
                                                               "AND r.msg_id = f.msg_id")
                                     : NONE + QStringLiteral(" FROM tg_files f");
            const QString inner = SELECT_SONG + from + QStringLiteral(" WHERE f.rowid > ? AND +f.chat_id IN (") + marks +
                                  QStringLiteral(") ORDER BY f.rowid LIMIT ") + QString::number(CHUNK);
            std::int64_t last = 0;
            for (;;) {
                std::vector<Value> args{last};
                args.insert(args.end(), keys.begin(), keys.end());
                const std::vector<Row> piece = _json_rows(con, inner, NAMES(), args);
                if (piece.empty()) break;
                last = int_of(piece.back()[0]);
                for (const Row& r : piece) {
                    const Song s = song_of(r, &pool);
                    auto t = std::make_shared<Track>(new_track(s, chats));
                    if (!is_null(r[8]) && text_of(r[8]) == src_of(s)) {
                        t->display = pool.one(text_of(r[9]));
                        t->hay = pool.one(text_of(r[10]));
                        t->quality = int_of(r[12]);
                        t->name_key = pool.one(text_of(r[14]));
                        t->regular = int_of(r[11]) != 0;
                        t->junk_tags = int_of(r[13]) != 0;
                    } else {
                        t->finalize();
                        t->display = pool.one(t->display);
                        t->hay = pool.one(t->hay);
                        t->name_key = pool.one(t->name_key.value_or(QString()));
                        fresh.emplace_back(s, t);
                    }
                    out.push_back(std::move(t));
                }
            }
        }
        if (use) {
            sqlite::Transaction tx(con);
            sqlite::Statement del(con, QStringLiteral("DELETE FROM rd.ready WHERE NOT EXISTS (SELECT 1 FROM tg_files f WHERE "
                                                      "f.chat_id = ready.chat_id AND f.msg_id = ready.msg_id AND f.chat_id IN (") +
                                           marks + QStringLiteral("))"));
            bind_all(del, keys);
            del.run();
            const int removed = con.changes();
            tx.commit();
            if (removed > 0) qCInfo(lcTgReady, "telegram saved names: %d old ones removed", removed);
        }
    }
    std::stable_sort(out.begin(), out.end(), [](const TrackPtr& a, const TrackPtr& b) {
        return a->tg_post().date.value_or(0) > b->tg_post().date.value_or(0);
    });
    if (!fresh.empty() || !use) write_saved(ready_path, fresh, !use);
    return out;
}

}  // namespace quarlo::tg_ready
