#pragma once
// Serato's library, read-only: the tagged-record files of its "_Serato_" folders (the song
// database, crates, session files), Serato 5's SQLite library "master.sqlite", where those
// folders are, their change stamp, the combined load, and the songs on Serato's decks now.
//
// Paths inside Serato's files are Windows text; everything these functions give back is a path
// of this computer (put on its drive by VolumeMap::to_native), except to_path and drive_root,
// which work on Windows text.
#include "library/collection_files.h"
#include "library/collections.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

namespace quarlo {
class Settings;
namespace sqlite {
class Db;
}
}  // namespace quarlo

namespace quarlo::serato_db {

using library::CollectionData;
using library::HistorySet;
using library::PlaylistMap;
using library::Stamp;
using library::TrackMap;

// The shortest play, in seconds, that counts in the history (session files and master.sqlite).
inline constexpr std::int64_t MIN_SECONDS = 30;
// A session file changed less than this many hours ago is the one Serato is writing now.
inline constexpr double LIVE_HOURS = 12;

// ---- Tagged records --------------------------------------------------------------------------

// One record: a four-byte tag and its payload, a view into the bytes it was read from.
struct Record {
    char tag[4];
    QByteArrayView payload;
    // The tag, one Latin-1 character per byte.
    QString tag_text() const { return QString::fromLatin1(tag, 4); }
    bool is(const char (&name)[5]) const { return std::memcmp(tag, name, 4) == 0; }
};

// One level of records, read lazily from the first byte: a record whose length runs past the end
// ends the sequence quietly, as do fewer than eight bytes left over.
class Records {
public:
    explicit Records(QByteArrayView bytes) : bytes_(bytes) {}
    class iterator {
    public:
        iterator() = default;
        iterator(QByteArrayView bytes, std::uint64_t at) : bytes_(bytes), at_(at) { read(); }
        const Record& operator*() const { return current_; }
        const Record* operator->() const { return &current_; }
        iterator& operator++() {
            at_ = next_;
            read();
            return *this;
        }
        bool operator==(const iterator& other) const { return done_ == other.done_ && (done_ || at_ == other.at_); }

    private:
        void read();
        QByteArrayView bytes_;
        std::uint64_t at_ = 0;
        std::uint64_t next_ = 0;
        bool done_ = true;
        Record current_{};
    };
    iterator begin() const { return iterator(bytes_, 0); }
    iterator end() const { return iterator(); }

private:
    QByteArrayView bytes_;
};
inline Records records(QByteArrayView b) { return Records(b); }

// A numbered field list (the payload of a session entry): field number to value. A later field
// with the same number replaces the earlier; a value cut by the end is kept, shorter.
class Fields {
public:
    std::optional<QByteArrayView> get(std::uint32_t number) const;
    QByteArrayView value(std::uint32_t number) const { return get(number).value_or(QByteArrayView()); }
    bool has(std::uint32_t number) const { return get(number).has_value(); }
    std::size_t size() const { return items_.size(); }

private:
    friend Fields fields(QByteArrayView payload);
    std::vector<std::pair<std::uint32_t, QByteArrayView>> items_;
};
Fields fields(QByteArrayView payload);

// UTF-16 big-endian text: malformed units become U+FFFD, NUL characters go, white space at both
// ends goes.
QString _text(QByteArrayView v);
// The digits and full stops of the text read as a decimal number; 0.0 when there is none. A
// comma stands for the decimal point when the text has no full stop ("120,5" is 120.5).
double _float(QStringView s);
// Unsigned big-endian value of all the bytes; 0 for none; a value past 64 bits saturates.
std::uint64_t _uint(QByteArrayView v);
// The whole file; empty when it cannot be read.
QByteArray _read(const QString& path);

// The root of the drive that holds a Serato folder: "C:\" or "\\server\share\"; a lone "\" when
// it lies on no drive.
QString drive_root(const QString& serato_dir);
// A drive-relative path of Serato's files on that root, in normal Windows form; a text with its
// own drive keeps it. None for an empty text or one of separators only.
std::optional<QString> to_path(QStringView rel, const QString& root);

// Songs of the folder's "database V2", by path key.
TrackMap read_database(const QString& serato_dir);
// Crate names of each song, from the folder's "Subcrates\*.crate", each name once per song.
PlaylistMap read_crates(const QString& serato_dir);

// The same from a file's bytes (the readers above and the fuzz tests call them).
TrackMap database_songs(QByteArrayView bytes, const QString& root, const library::VolumeMap& volumes);
QStringList crate_songs(QByteArrayView bytes, const QString& root, const library::VolumeMap& volumes);
// The crate's name from its file name ("House%%Deep.crate" is "Deep"); empty means no crate.
QString crate_name(const QString& file_name);

// ---- Session files and history ---------------------------------------------------------------

struct Play {
    std::uint64_t start = 0;  // Unix seconds
    QString path;
    bool operator==(const Play&) const = default;
};
using Plays = std::vector<Play>;

// One session file as the history reads it: when its first song started, its set (none when no
// song really played) and the path keys of the set's songs.
struct SessionSet {
    std::uint64_t start = 0;
    std::optional<HistorySet> set;
    QStringList keys;
};
// Parsed session files, kept while their time and size stay.
using SessionCache = library::FileCache<SessionSet>;

// The songs really played in one session, by start time.
Plays read_session(const QString& path);
Plays session_plays(QByteArrayView bytes, const library::VolumeMap& volumes);
// One set per session file of the folder, oldest first ("Serato 2024-05-17 #12").
std::vector<HistorySet> read_history(const QString& serato_dir, SessionCache* cache = nullptr);
// The local calendar date of a Unix time as "2024-05-17"; empty for a time no date can be made of.
QString day_text(double unix_seconds);

// ---- master.sqlite ---------------------------------------------------------------------------

// The songs on the decks: Serato's deck number (1 left, 2 right) to when the song was loaded and
// its path.
struct DeckSong {
    double loaded = 0;  // Unix seconds
    QString path;
    bool operator==(const DeckSong&) const = default;
};
using DeckSongs = std::map<std::int64_t, DeckSong>;

inline const char* const _COLLATIONS[] = {"serato_asset_string_comparator", "serato_string_comparator",
                                          "serato_path_comparator"};

// LOCALAPPDATA\Serato\Library\master.sqlite when it is a file.
std::optional<QString> find_sqlite();
// The database's and its write-ahead log's (path, time, size), those that exist.
Stamp sqlite_stamp(const QString& path);
// The whole library. Throws on any database error, with nothing partial.
CollectionData load_sqlite(const QString& path);
// The songs on the decks of the open session; empty when none is open. Throws as load_sqlite.
DeckSongs loaded_now_sqlite(const QString& path);

// A read-only connection, Serato's collations registered. Throws sqlite::Error.
std::unique_ptr<sqlite::Db> _sql(const QString& path);
// The root of location 2, this computer's own drive: the home folder's drive.
QString _sql_root();
// "D:\" and so on for every drive letter present now, A and B left out.
QStringList _drive_roots();
// Location id to root ("E:\"); locations whose songs lie on no drive are left out. Remembered for
// the whole run in one cache, looked at again when the drives change.
QHash<std::int64_t, QString> _location_roots(sqlite::Db& con);
// Forgets every remembered location (tests).
void _forget_locations();

// ---- Folders, stamp and combined load --------------------------------------------------------

// Serato folders of this computer (holding a file "database V2"): the chosen one (setting
// serato_dir), the Music folders', then each drive's "_Serato_"; each folder once.
QStringList find_dirs(const Settings* settings = nullptr);
// (path, time, size) of every database, crate and session file of the folders.
Stamp stamp(const QStringList& dirs);
// True for a session file: a file that only the history is read from.
bool is_history_file(const QString& path);

// Where the combined load takes master.sqlite from: nowhere, the usual place, or this file.
struct FindSqlite {};
using SqliteSource = std::variant<std::monostate, FindSqlite, QString>;
// The whole library: master.sqlite when given and readable, else the folders' files with play
// counts from their sessions (parsed ones taken from the cache when given). Never fails on a
// damaged Serato file.
CollectionData load(const QStringList& dirs, const SqliteSource& sqlite = {}, SessionCache* cache = nullptr);
inline CollectionData load(const QString& dir, const SqliteSource& sqlite = {}) { return load(QStringList{dir}, sqlite); }

// Sets each song's play count to the number of its plays in the history; true when one changed.
bool set_play_counts(TrackMap& songs, const std::vector<HistorySet>& history);

// The history of the folders read again, parsed sessions taken from the cache; `songs` (what
// load gave) comes back with their new play counts only when one changed.
using library::HistoryRefresh;
HistoryRefresh refresh_history(const QStringList& dirs, const TrackMap& songs, SessionCache* cache = nullptr);

// ---- Songs on the decks and on air -----------------------------------------------------------

// The songs on the decks according to one session file.
DeckSongs loaded_now(const QString& path);
DeckSongs decks_of_session(QByteArrayView bytes, const library::VolumeMap& volumes);
// The session file changed last, when that was less than LIVE_HOURS ago; else none.
std::optional<QString> live_session(const QStringList& dirs);
// From master.sqlite's open session when it names any song, else from the live session file.
DeckSongs loaded_now_any(const QStringList& dirs);
// The path of the song loaded first among those on the decks: the one the audience hears.
std::optional<QString> on_air(const QStringList& dirs);

}  // namespace quarlo::serato_db
