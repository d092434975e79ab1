/*
 * Opens and maintains the SQLite index of audio files together with its change log. Triggers
 * created by open log what write_row and delete_rows change, so neither writes to the log itself.
 * last_change gives a reader its position, and prune_changes cuts the log and records how far.
 * set_aside_if_damaged belongs before open, since it may move the file away.
 */
#include "library/disk_index.h"

#include <QFile>
#include <sqlite3.h>
#include <stdexcept>

namespace quarlo::library::index {

std::unique_ptr<sqlite::Db> open(const QString& path, int busy_ms, bool one_thread) {
    auto db = std::make_unique<sqlite::Db>(path, sqlite::Db::Mode::ReadWrite, busy_ms, one_thread);
    db->exec(CREATE);
    // SQLite has no IF NOT EXISTS for a column, so both statements run at each opening. Each has
    // its own try, so that one failing does not skip the other.
    for (const QString& alter : {ADD_ADDED, ADD_UNREAD}) {
        try {
            db->exec(alter);
        } catch (const sqlite::Error&) {
            // The column is there already: the usual case.
        }
    }
    for (const QString& create : CREATE_CHANGE_LOG) db->exec(create);
    return db;
}

void write_row(sqlite::Statement& insert, const Row& row) {
    const TagRecord& t = row.tags;
    // The order must follow the column list of INSERT. Absent tags are stored as "" or 0, so only
    // tags_unread tells that they were never read.
    insert.bind_all(row.path, row.status.mtime, std::int64_t(row.status.size), t.title.value_or(QString()),
                    t.artist.value_or(QString()), t.album.value_or(QString()), t.bpm.value_or(0.0),
                    t.key.value_or(QString()), t.bitrate.value_or(0), added_time(row.status),
                    std::int64_t(row.tags_unread ? 1 : 0));
    insert.run();
}

namespace {

int primary_code(const std::exception& e) {
    const auto* err = dynamic_cast<const sqlite::Error*>(&e);
    // The low byte of an extended SQLite code is its primary code: SQLITE_BUSY_SNAPSHOT, 517,
    // becomes SQLITE_BUSY, 5. Other exception types give SQLITE_OK, which neither test below
    // matches.
    return err ? err->code & 0xFF : SQLITE_OK;
}

}  // namespace

bool is_damaged(const std::exception& e) {
    const int code = primary_code(e);
    return code == SQLITE_NOTADB || code == SQLITE_CORRUPT;
}

bool is_busy(const std::exception& e) {
    const int code = primary_code(e);
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

bool set_aside_if_damaged(const QString& path) {
    try {
        // The connection lives only inside the try block, so it is closed before the file is
        // renamed. A lock or other unrelated error is thrown on, which keeps a sound file in
        // place.
        sqlite::Db db(path);
        auto check = db.prepare(QStringLiteral("PRAGMA quick_check(1)"));
        if (check.step() && check.text(0) == QLatin1String("ok")) return false;
    } catch (const sqlite::Error& e) {
        if (!is_damaged(e)) throw;
    }
    const QString bad = path + QStringLiteral(".bad");
    // QFile::rename does not overwrite, so the older copy has to go first.
    QFile::remove(bad);
    if (!QFile::rename(path, bad) && !QFile::remove(path))
        throw std::runtime_error("cannot move the damaged index " + path.toStdString() + " aside");
    // A journal left by the damaged file would be played back into the fresh one.
    for (const char* suffix : {"-journal", "-wal", "-shm"}) QFile::remove(path + QLatin1String(suffix));
    return true;
}

std::int64_t last_change(sqlite::Db& db) {
    // Reads the AUTOINCREMENT counter instead of the highest seq present, so the answer holds
    // after the log has been pruned empty.
    auto q = db.prepare(LAST_CHANGE);
    return q.step() ? q.integer(0) : 0;
}

bool prune_changes(sqlite::Db& db, std::int64_t upto) {
    try {
        // The deletion and its mark commit together; a reader that found entries gone without the
        // mark would miss changes.
        sqlite::Transaction tx(db);
        db.prepare(QStringLiteral("DELETE FROM changes WHERE seq <= ?")).bind_all(upto).run();
        db.prepare(QStringLiteral("DELETE FROM changes_pruned")).run();
        db.prepare(QStringLiteral("INSERT INTO changes_pruned (upto) VALUES (?)")).bind_all(upto).run();
        tx.commit();
        return true;
    } catch (const sqlite::Error& e) {
        if (!is_busy(e)) throw;
        return false;
    }
}

void delete_rows(sqlite::Db& db, const QStringList& paths) {
    sqlite::Transaction tx(db);
    // One prepared statement serves all paths. A path without a row deletes nothing, so the
    // trigger logs nothing for it.
    auto del = db.prepare(DELETE);
    for (const QString& p : paths) {
        del.bind(1, p);
        del.run();
    }
    tx.commit();
}

}  // namespace quarlo::library::index
