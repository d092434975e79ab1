#pragma once
// The disk index "index.db": one row per audio file on the scanned drives, with its status and
// the tags read from it, so the library is complete at start-up without opening a song.
#include "library/tags.h"
#include "os/drives.h"
#include "util/sqlite.h"

#include <QStringList>

#include <QString>
#include <memory>

namespace quarlo::library::index {

inline const QString CREATE = QStringLiteral(
    "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, mtime REAL, size INTEGER, title TEXT, artist TEXT, "
    "album TEXT, bpm REAL, key TEXT, bitrate INTEGER)");
inline const QString ADD_ADDED = QStringLiteral("ALTER TABLE files ADD COLUMN added REAL");
// Rows written without reading the file's tags because Traktor's collection held the song carry
// 1 here, so that the tags are read once Traktor no longer gives the names.
inline const QString ADD_UNREAD = QStringLiteral("ALTER TABLE files ADD COLUMN tags_unread INTEGER");

inline const QString INSERT = QStringLiteral(
    "INSERT OR REPLACE INTO files (path, mtime, size, title, artist, album, bpm, key, bitrate, added, tags_unread) "
    "VALUES (?,?,?,?,?,?,?,?,?,?,?)");
inline const QString FILL_ADDED = QStringLiteral("UPDATE files SET added = ? WHERE path = ?");
inline const QString DELETE = QStringLiteral("DELETE FROM files WHERE path = ?");
// Every write of a row is logged, whoever makes it, so that a rebuild reads only the rows that
// changed since the last one: the rowid of a row written, or the path of a row deleted. A
// REPLACE gives the row a new rowid, which is logged; the row it replaced had the same path.
// "changes_pruned" holds the last seq removed from the log: a reader that had not read that far
// reads the whole table again.
inline const QStringList CREATE_CHANGE_LOG = {
    QStringLiteral("CREATE TABLE IF NOT EXISTS changes (seq INTEGER PRIMARY KEY AUTOINCREMENT, row INTEGER, path TEXT)"),
    QStringLiteral("CREATE TABLE IF NOT EXISTS changes_pruned (upto INTEGER NOT NULL)"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS files_added AFTER INSERT ON files BEGIN "
                   "INSERT INTO changes (row) VALUES (new.rowid); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS files_changed AFTER UPDATE ON files BEGIN "
                   "INSERT INTO changes (row, path) VALUES (new.rowid, old.path); END"),
    QStringLiteral("CREATE TRIGGER IF NOT EXISTS files_deleted AFTER DELETE ON files BEGIN "
                   "INSERT INTO changes (path) VALUES (old.path); END"),
};
// The last seq handed out (0 before any), and the last one pruned (0 before any pruning).
inline const QString LAST_CHANGE = QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name = 'changes'");
inline const QString LAST_PRUNED = QStringLiteral("SELECT max(upto) FROM changes_pruned");
inline const QString CHANGES_AFTER = QStringLiteral("SELECT row, path FROM changes WHERE seq > ?");
// The log is cut back once it holds this many entries that the last rebuild has read.
inline constexpr std::int64_t PRUNE_AFTER = 20000;

inline const QString SCAN_ROWS = QStringLiteral("SELECT path, mtime, size, added, tags_unread FROM files");
// In rowid order, which the snapshot keeps: the table is scanned, not an index.
inline const QString MERGE_ROWS =
    QStringLiteral("SELECT path, title, artist, album, bpm, key, bitrate, size, added, rowid FROM files");
inline const QString MERGE_ROWS_BETWEEN = MERGE_ROWS + QStringLiteral(" WHERE rowid > ? AND rowid <= ?");
// Two lookups at the ends of the table: min and max in one select would scan all of it.
inline const QString ROWID_RANGE =
    QStringLiteral("SELECT (SELECT min(rowid) FROM files), (SELECT max(rowid) FROM files)");
inline const QString MERGE_ROW_AT = QStringLiteral(
    "SELECT path, title, artist, album, bpm, key, bitrate, size, added, rowid FROM files WHERE rowid = ?");
inline const QString MERGE_ROW_OF = QStringLiteral(
    "SELECT path, title, artist, album, bpm, key, bitrate, size, added, rowid FROM files WHERE path = ?");

// The row of one file: its status, and the tags when they were read.
struct Row {
    QString path;
    FileStatus status;
    TagRecord tags;           // empty when the tags were not read
    bool tags_unread = false;  // left unread because Traktor's collection held the song
};

// Opens (creating when missing) the index at path and makes sure the table and its later
// columns exist. Throws sqlite::Error when it cannot be opened or the table cannot be made.
// `busy_ms`: how long a statement waits for a lock that another connection holds;
// `one_thread`: only the opening thread uses the connection (see sqlite::Db).
std::unique_ptr<sqlite::Db> open(const QString& path, int busy_ms = 5000, bool one_thread = false);

// The UI thread waits this long at most for index.db, enough for a scan's commit to end; a
// longer lock hands its work to a worker thread.
inline constexpr int UI_BUSY_MS = 100;

// Work that met index.db locked by another program tries again this many times, waiting
// retry_after(attempt) seconds before each try.
inline constexpr int BUSY_RETRIES = 12;
inline int retry_after(int attempt) { return attempt < 6 ? 1 << attempt : 60; }

// The file is not a database, or its pages are damaged.
bool is_damaged(const std::exception& e);
// Another connection held the lock the statement needed beyond the busy wait.
bool is_busy(const std::exception& e);

// Checks the index at path; a damaged one is moved aside as "<path>.bad" (replacing an older
// one, so one copy is kept for a fault report) and its journal files are deleted, so that the
// next opening starts a fresh index. True when it was moved, false when the file proved sound.
// Throws sqlite::Error for other errors and std::runtime_error when it cannot be moved.
bool set_aside_if_damaged(const QString& path);

// Binds the row's eleven values to the insert statement and runs it.
void write_row(sqlite::Statement& insert, const Row& row);

// The seq of the last change logged; 0 before any.
std::int64_t last_change(sqlite::Db& db);
// Removes the log's entries up to `upto` and records that it did; false when the index was
// locked (the log is left for a later try).
bool prune_changes(sqlite::Db& db, std::int64_t upto);

// Deletes the rows of these exact paths in one transaction.
void delete_rows(sqlite::Db& db, const QStringList& paths);

}  // namespace quarlo::library::index
