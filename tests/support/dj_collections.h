/*
 * Builds the bytes and files of Serato, Rekordbox and VirtualDJ libraries from small structs whose
 * defaults describe an ordinary song, so a test sets just the values it cares about. The Serato
 * formats are nested: field or text_rec makes the innermost pieces, rec wraps them with a tag and
 * a length, and SeratoFolder writes the finished bytes to the folder's fixed places. MasterSqlite
 * instead creates its tables on construction and then inserts one row or group per call through a
 * single open connection. The XML builders return text that is joined from the inside out: tracks
 * and playlist nodes first, then the export around them.
 */
#pragma once
// Builders of other DJ programs' files for the tests and benchmarks, written from what the
// readers expect: Serato's tagged records (song database, crates, session files), Serato 5's
// master.sqlite with its tables and collations, Rekordbox's XML export and VirtualDJ's database
// and M3U lists. Header-only, so the benchmarks can use them too.
#include "library/serato_db.h"
#include "util/sqlite.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarlo::test::djfiles {

// Creates the missing parent folders first, because QFile does not, and replaces an existing file.
// A failed open or a short write throws, so a test stops here and not later on a half-written
// file.
inline void write_file(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        throw std::runtime_error("cannot write " + path.toStdString());
}

// ---- Serato tagged records -------------------------------------------------------------------

inline QByteArray be32(std::uint32_t v) {
    // Most significant byte first, whatever the byte order of the machine: 258 gives 00 00 01 02.
    QByteArray b(4, '\0');
    b[0] = char(v >> 24);
    b[1] = char(v >> 16);
    b[2] = char(v >> 8);
    b[3] = char(v);
    return b;
}

// Fills the array from its last byte backwards, taking the low eight bits and shifting the rest
// down each round. Bytes that don't fit are dropped from the top: 0x12345 in two bytes gives 23
// 45.
inline QByteArray be_uint(std::uint64_t v, int bytes) {
    QByteArray b(bytes, '\0');
    for (int i = bytes - 1; i >= 0; --i, v >>= 8) b[i] = char(v & 0xFF);
    return b;
}

// Big-endian UTF-16 without a byte order mark or a terminator, so "A" gives 00 41. A character
// outside the basic plane is two QChars in a QString and comes out as its surrogate pair, four
// bytes.
inline QByteArray utf16(const QString& s) {
    QByteArray b;
    b.reserve(s.size() * 2);
    for (const QChar c : s) {
        b += char(c.unicode() >> 8);
        b += char(c.unicode() & 0xFF);
    }
    return b;
}

// One tagged record.
inline QByteArray rec(const char* tag, const QByteArray& payload) {
    // The tag must have at least four characters, as exactly four are copied. The length counts
    // the payload alone, not the eight bytes before it: "ttyp" with the text "mp3" is 14 bytes
    // long and carries the length 6.
    return QByteArray(tag, 4) + be32(std::uint32_t(payload.size())) + payload;
}
inline QByteArray text_rec(const char* tag, const QString& text) { return rec(tag, utf16(text)); }

// One numbered field.
inline QByteArray field(std::uint32_t number, const QByteArray& value) {
    // Laid out like a tagged record, but with a 32-bit number where the tag would be. Field 1 with
    // a four-byte value takes 12 bytes.
    return be32(number) + be32(std::uint32_t(value.size())) + value;
}

// Texts left empty are still written, as records of length 0. A size of 0 is the exception and
// leaves its record out.
struct SeratoSong {
    QString path;  // as Serato writes it: without drive, forward slashes
    QString title, artist, album, genre;
    QString bpm = QStringLiteral("120.00");
    QString key;
    QString bitrate = QStringLiteral("320.0kbps");
    std::uint64_t size = 0;
};

// Joins the text records of one song and wraps them in a single "otrk" record, whose length
// therefore covers them together.
inline QByteArray serato_song(const SeratoSong& s) {
    QByteArray p = text_rec("ttyp", QStringLiteral("mp3")) + text_rec("pfil", s.path) + text_rec("tsng", s.title) +
                   text_rec("tart", s.artist) + text_rec("talb", s.album) + text_rec("tgen", s.genre) +
                   text_rec("tbpm", s.bpm) + text_rec("tkey", s.key) + text_rec("tbit", s.bitrate);
    // The size is a four-byte binary number, unlike the bpm and bitrate, which are stored as text.
    // Four bytes hold at most 4294967295.
    if (s.size) p += rec("ufsb", be_uint(s.size, 4));
    return rec("otrk", p);
}

// The version record comes first and the songs follow it side by side, with no record around the
// whole. An empty list gives a file with just the version.
inline QByteArray serato_database(const std::vector<SeratoSong>& songs) {
    QByteArray b = text_rec("vrsn", QStringLiteral("2.0/Serato Scratch LIVE Database"));
    for (const SeratoSong& s : songs) b += serato_song(s);
    return b;
}

// A crate refers to its songs by path alone. They sit in "otrk" records as in the database, but
// the path inside is tagged "ptrk" here and "pfil" there. The order of the paths is kept, and a
// repeated path is written twice.
inline QByteArray serato_crate(const QStringList& paths) {
    QByteArray b = text_rec("vrsn", QStringLiteral("1.0/Serato ScratchLive Crate")) +
                   rec("osrt", text_rec("tvcn", QStringLiteral("song")));
    for (const QString& p : paths) b += rec("otrk", text_rec("ptrk", p));
    return b;
}

// One entry of a session file; a missing optional leaves its field out.
struct SessionEntry {
    std::optional<QString> path;            // field 2, with its drive
    std::optional<std::uint64_t> start;     // field 28
    std::optional<std::uint64_t> seconds;   // field 45
    // Raw bytes and not a number, so a test can also write a value of another width, or an empty
    // one.
    std::optional<QByteArray> played = QByteArray(1, '\x01');  // field 50
    std::optional<std::uint64_t> deck;      // field 31
    bool ended = false;                     // field 29 present
};

// Writes the fields in rising order of their numbers. An optional that holds an empty string still
// writes its field, with length 0, which is not the same as leaving it out.
inline QByteArray adat(const SessionEntry& e) {
    QByteArray f = field(1, be_uint(1, 4));
    if (e.path) f += field(2, utf16(*e.path));
    if (e.start) f += field(28, be_uint(*e.start, 4));
    // The end is 200 after the start: a start of 1000 gives 1200. Without a start it is 200.
    if (e.ended) f += field(29, be_uint(e.start.value_or(0) + 200, 4));
    if (e.deck) f += field(31, be_uint(*e.deck, 4));
    if (e.seconds) f += field(45, be_uint(*e.seconds, 4));
    if (e.played) f += field(50, *e.played);
    return rec("adat", f);
}

// Each entry is nested twice, an "adat" record of numbered fields inside an "oent" record, and the
// entries keep the order of the vector.
inline QByteArray serato_session(const std::vector<SessionEntry>& entries) {
    QByteArray b = text_rec("vrsn", QStringLiteral("1.0/Serato Scratch LIVE Review"));
    for (const SessionEntry& e : entries) b += rec("oent", adat(e));
    return b;
}

// A "_Serato_" folder on disk.
struct SeratoFolder {
    // Need not exist beforehand, since write_file creates the folders on the way to each file.
    QString dir;
    void database(const std::vector<SeratoSong>& songs) const {
        write_file(dir + QStringLiteral("/database V2"), serato_database(songs));
    }
    // The file name is used as given, so it must bring its own extension.
    void crate(const QString& file_name, const QStringList& paths) const {
        write_file(dir + QStringLiteral("/Subcrates/") + file_name, serato_crate(paths));
    }
    // Returns the full path of the file it wrote, so the test can hand it on or write to it again.
    QString session(const QString& file_name, const std::vector<SessionEntry>& entries) const {
        const QString path = dir + QStringLiteral("/History/Sessions/") + file_name;
        write_file(path, serato_session(entries));
        return path;
    }
};

// ---- master.sqlite ---------------------------------------------------------------------------

// A Serato 5 library with the tables and columns the reader takes, the text columns bound to
// Serato's collations as Serato's own schema binds them.
class MasterSqlite {
public:
    // Expects a database without these tables, as CREATE TABLE fails on a name that is taken.
    explicit MasterSqlite(const QString& path) : db_(path) {
        // The collations must be known before the schema is run, because SQLite looks them up when
        // it creates the columns and the index that use them. They belong to this connection; the
        // file stores just their names, so another connection has to register them again before it
        // can compare these columns.
        for (const char* name : serato_db::_COLLATIONS) db_.add_codepoint_collation(name);
        // Columns without a type, such as bpm and file_size, keep a value in the storage class it
        // was bound with. The key column is TEXT, so SQLite turns a number bound there into text.
        db_.exec(QStringLiteral(
            "CREATE TABLE location (id INTEGER PRIMARY KEY, uuid BLOB);"
            "CREATE TABLE asset (id INTEGER PRIMARY KEY, location_id INTEGER, "
            " portable_id TEXT COLLATE serato_path_comparator, name TEXT COLLATE serato_asset_string_comparator, "
            " artist TEXT COLLATE serato_asset_string_comparator, album TEXT, genre TEXT, bpm, key TEXT, "
            " file_bit_rate, file_size, dj_play_count);"
            "CREATE INDEX asset_by_path ON asset (portable_id);"
            "CREATE TABLE container (id INTEGER PRIMARY KEY, name TEXT COLLATE serato_string_comparator, type INTEGER);"
            "CREATE TABLE location_container (id INTEGER PRIMARY KEY, container_id INTEGER);"
            "CREATE TABLE container_asset (id INTEGER PRIMARY KEY, location_container_id INTEGER, asset_id INTEGER);"
            "CREATE TABLE history_session (id INTEGER PRIMARY KEY, end_time);"
            "CREATE TABLE history_entry (id INTEGER PRIMARY KEY, session_id, deck, start_time, end_time, played, "
            " location_id INTEGER, portable_id TEXT COLLATE serato_path_comparator);"));
    }
    // The reference is good for as long as this object lives.
    sqlite::Db& db() { return db_; }

    void location(std::int64_t id, const QByteArray& uuid = {}) {
        auto q = db_.prepare(QStringLiteral("INSERT INTO location (id, uuid) VALUES (?, ?)"));
        q.bind(1, id);
        // Tests for null and not for empty: leaving the argument out stores SQL NULL, while an
        // empty but non-null array takes the other branch.
        if (uuid.isNull()) q.bind(2, nullptr);
        else q.bind(2, uuid);
        q.run();
    }
    // The id and location have no default and must be set. The sqlite::Value members let a test
    // store another type than usual, for example a bpm as text.
    struct Asset {
        std::int64_t id;
        std::int64_t location;
        QString portable_id;
        QString name, artist, album, genre;
        sqlite::Value bpm = 124.0;
        sqlite::Value key = QStringLiteral("Am");
        sqlite::Value bit_rate = std::int64_t(320000);
        sqlite::Value size = std::int64_t(0);
        sqlite::Value plays = std::int64_t(0);
    };
    // The arguments must stay in the order of the twelve columns. No foreign keys are declared, so
    // the location may be added later or left missing on purpose.
    void asset(const Asset& a) {
        db_.prepare(QStringLiteral("INSERT INTO asset (id, location_id, portable_id, name, artist, album, genre, bpm, key, "
                                   "file_bit_rate, file_size, dj_play_count) VALUES (?,?,?,?,?,?,?,?,?,?,?,?)"))
            .bind_all(a.id, a.location, a.portable_id, a.name, a.artist, a.album, a.genre, a.bpm, a.key, a.bit_rate,
                      a.size, a.plays)
            .run();
    }
    // A container and its songs.
    void container(std::int64_t id, const QString& name, std::int64_t type, const std::vector<std::int64_t>& assets) {
        // The container reaches its songs through location_container, whose row gets the same id
        // as the container. Container 7 thus has location_container 7, and its songs carry 7 as
        // location_container_id.
        db_.prepare(QStringLiteral("INSERT INTO container (id, name, type) VALUES (?,?,?)")).bind_all(id, name, type).run();
        db_.prepare(QStringLiteral("INSERT INTO location_container (id, container_id) VALUES (?,?)")).bind_all(id, id).run();
        // The row ids are left to SQLite, which numbers the rows upwards as they are inserted, so
        // they follow the order of the vector. A repeated asset gets a second row.
        for (std::int64_t a : assets)
            db_.prepare(QStringLiteral("INSERT INTO container_asset (location_container_id, asset_id) VALUES (?,?)"))
                .bind_all(id, a)
                .run();
    }
    void session(std::int64_t id, std::int64_t end_time) {
        db_.prepare(QStringLiteral("INSERT INTO history_session (id, end_time) VALUES (?,?)")).bind_all(id, end_time).run();
    }
    // The session has no default and must be set. The location defaults to 2, so a query that
    // joins the locations finds this entry's one if the test has added a location with that id.
    struct Entry {
        std::int64_t session;
        sqlite::Value deck = std::int64_t(1);
        std::int64_t start = 0;
        std::int64_t end = 0;
        std::int64_t played = 1;
        std::int64_t location = 2;
        QString portable_id;
    };
    // Leaves the id to SQLite, so later entries get higher ids whatever their start times are.
    void entry(const Entry& e) {
        db_.prepare(QStringLiteral("INSERT INTO history_entry (session_id, deck, start_time, end_time, played, location_id, "
                                   "portable_id) VALUES (?,?,?,?,?,?,?)"))
            .bind_all(e.session, e.deck, e.start, e.end, e.played, e.location, e.portable_id)
            .run();
    }

private:
    sqlite::Db db_;
};

// ---- Rekordbox XML ---------------------------------------------------------------------------

inline QString xml_escaped(QString s) {
    // The ampersand has to be replaced first. Done last, it would escape the other replacements
    // again and turn "<" into "&amp;lt;". Apostrophes can stay, because the builders put attribute
    // values in double quotes.
    return s.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"));
}

// Numbers are kept as text, so a test can also write an empty or malformed one.
struct RbTrack {
    QString id;
    QString location;  // the Location attribute as written
    QString name, artist, album, genre;
    QString bpm = QStringLiteral("124.00");
    QString tonality = QStringLiteral("Am");
    QString plays = QStringLiteral("0");
    QString bitrate = QStringLiteral("320");
    QString size = QStringLiteral("1000");
};

inline QString rb_track(const RbTrack& t) {
    // The first arg call fills %1 to %9 in one pass and leaves %10 and %11, which are then the
    // lowest numbers left for the second call. The bpm is used twice, for AverageBpm and for the
    // TEMPO element. The location goes in with the last pass, so percent escapes in it, such as
    // %20, are not taken for placeholders.
    return QStringLiteral("<TRACK TrackID=\"%1\" Name=\"%2\" Artist=\"%3\" Album=\"%4\" Genre=\"%5\" Kind=\"MP3 File\" "
                          "Size=\"%6\" AverageBpm=\"%7\" BitRate=\"%8\" PlayCount=\"%9\" Tonality=\"%10\" "
                          "Location=\"%11\"><TEMPO Inizio=\"0.025\" Bpm=\"%7\"/></TRACK>\n")
        .arg(xml_escaped(t.id), xml_escaped(t.name), xml_escaped(t.artist), xml_escaped(t.album), xml_escaped(t.genre),
             xml_escaped(t.size), xml_escaped(t.bpm), xml_escaped(t.bitrate), xml_escaped(t.plays))
        .arg(xml_escaped(t.tonality), xml_escaped(t.location));
}

// An export: the collection, then the playlist tree given as XML of NODE elements.
inline QByteArray rb_export(const std::vector<RbTrack>& tracks, const QString& playlist_nodes) {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<DJ_PLAYLISTS Version=\"1.0.0\">\n"
                               "<PRODUCT Name=\"rekordbox\" Version=\"6.8.2\" Company=\"AlphaTheta\"/>\n"
                               "<COLLECTION Entries=\"%1\">\n")
                    .arg(tracks.size());
    for (const RbTrack& t : tracks) x += rb_track(t);
    // The nodes are joined on as they are, neither escaped nor passed through arg, so they must be
    // finished XML as rb_list and rb_folder return it.
    x += QStringLiteral("</COLLECTION>\n<PLAYLISTS>\n<NODE Type=\"0\" Name=\"ROOT\">\n") + playlist_nodes +
         QStringLiteral("</NODE>\n</PLAYLISTS>\n</DJ_PLAYLISTS>\n");
    return x.toUtf8();
}

// A playlist NODE whose entries are keys (TrackIDs, or locations with a KeyType).
inline QString rb_list(const QString& name, const QStringList& keys, const std::optional<QString>& key_type = QStringLiteral("0")) {
    // Each piece has its own arg call, so a %20 in a name or key is not scanned again when the
    // next piece is filled.
    QString x = QStringLiteral("<NODE Name=\"%1\" Type=\"1\"").arg(xml_escaped(name));
    // Passing nullopt leaves the attribute out altogether. The value is not escaped.
    if (key_type) x += QStringLiteral(" KeyType=\"%1\"").arg(*key_type);
    x += QStringLiteral(" Entries=\"%1\">").arg(keys.size());
    for (const QString& k : keys) x += QStringLiteral("<TRACK Key=\"%1\"/>").arg(xml_escaped(k));
    return x + QStringLiteral("</NODE>\n");
}
// The children are finished XML and may themselves hold folders, so a tree is built from its
// leaves upwards.
inline QString rb_folder(const QString& name, const QString& children) {
    return QStringLiteral("<NODE Type=\"0\" Name=\"%1\">\n").arg(xml_escaped(name)) + children + QStringLiteral("</NODE>\n");
}

// ---- VirtualDJ -------------------------------------------------------------------------------

struct VdjSong {
    QString path;  // FilePath as VirtualDJ writes it
    QString size = QStringLiteral("5000000");
    std::optional<QString> tags_bpm = QStringLiteral("0.5");
    QString title, artist, album, genre, key;
    QString plays, bitrate = QStringLiteral("320");
    std::optional<QString> scan_bpm;
    QString scan_key;
};

inline QString vdj_song(const VdjSong& s) {
    // Size, key, bitrate, play count and both bpm values go in unescaped, so they must not contain
    // markup characters or double quotes.
    QString x = QStringLiteral(" <Song FilePath=\"%1\" FileSize=\"%2\" Flag=\"64\">\n").arg(xml_escaped(s.path), s.size);
    x += QStringLiteral("  <Tags Author=\"%1\" Title=\"%2\" Album=\"%3\" Genre=\"%4\" Key=\"%5\"")
             .arg(xml_escaped(s.artist), xml_escaped(s.title), xml_escaped(s.album), xml_escaped(s.genre), s.key);
    if (s.tags_bpm) x += QStringLiteral(" Bpm=\"%1\"").arg(*s.tags_bpm);
    x += QStringLiteral(" Flag=\"1\" />\n");
    x += QStringLiteral("  <Infos SongLength=\"200.5\" FirstSeen=\"1700000000\" Bitrate=\"%1\"").arg(s.bitrate);
    if (!s.plays.isEmpty()) x += QStringLiteral(" PlayCount=\"%1\"").arg(s.plays);
    x += QStringLiteral(" />\n");
    // One of the two scan values is enough for the element, and the other is then an empty
    // attribute: a scan_key of "Am" alone gives Bpm="" Key="Am".
    if (s.scan_bpm || !s.scan_key.isEmpty())
        x += QStringLiteral("  <Scan Version=\"801\" Bpm=\"%1\" Key=\"%2\" />\n").arg(s.scan_bpm.value_or(QString()), s.scan_key);
    x += QStringLiteral("  <Poi Pos=\"0.1\" Type=\"beatgrid\" />\n </Song>\n");
    return x;
}

// Converted to UTF-8 once at the end, to match the encoding named in the declaration.
inline QByteArray vdj_database(const std::vector<VdjSong>& songs) {
    QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VirtualDJ_Database Version=\"2024\">\n");
    for (const VdjSong& s : songs) x += vdj_song(s);
    return (x + QStringLiteral("</VirtualDJ_Database>\n")).toUtf8();
}

// Each path follows an #EXTVDJ line of its own, the same for each entry, and lines end in CR LF.
// An empty list leaves just the header.
inline QByteArray m3u(const QStringList& paths) {
    QString x = QStringLiteral("#EXTM3U\r\n");
    for (const QString& p : paths) x += QStringLiteral("#EXTVDJ:<time>21:04</time><lastplaytime>1715977440</lastplaytime>\r\n") + p + QStringLiteral("\r\n");
    return x.toUtf8();
}

}  // namespace quarlo::test::djfiles
