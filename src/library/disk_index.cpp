#include "library/disk_index.h"

namespace quarlo::library::index {

std::unique_ptr<sqlite::Db> open(const QString& path) {
    auto db = std::make_unique<sqlite::Db>(path);
    db->exec(CREATE);
    for (const QString& alter : {ADD_ADDED, ADD_UNREAD}) {
        try {
            db->exec(alter);
        } catch (const sqlite::Error&) {
            // The column is there already: the usual case.
        }
    }
    return db;
}

void write_row(sqlite::Statement& insert, const Row& row) {
    const TagRecord& t = row.tags;
    insert.bind_all(row.path, row.status.mtime, std::int64_t(row.status.size), t.title.value_or(QString()),
                    t.artist.value_or(QString()), t.album.value_or(QString()), t.bpm.value_or(0.0),
                    t.key.value_or(QString()), t.bitrate.value_or(0), added_time(row.status),
                    std::int64_t(row.tags_unread ? 1 : 0));
    insert.run();
}

void delete_rows(sqlite::Db& db, const QStringList& paths) {
    sqlite::Transaction tx(db);
    auto del = db.prepare(DELETE);
    for (const QString& p : paths) {
        del.bind(1, p);
        del.run();
    }
    tx.commit();
}

}  // namespace quarlo::library::index
