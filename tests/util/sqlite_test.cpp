#include "util/sqlite.h"

#include "support/umask.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace quarlo;

TEST(Sqlite, BoundParametersRoundTripEveryKind) {
    QTemporaryDir dir;
    sqlite::Db db(dir.path() + QStringLiteral("/t.db"));
    db.exec(QStringLiteral("CREATE TABLE t(i INTEGER, r REAL, s TEXT, b BLOB, n)"));
    // A text that would break a query built by string pasting stays a plain value.
    const QString evil = QStringLiteral("x'); DROP TABLE t; -- שלום");
    db.prepare(QStringLiteral("INSERT INTO t VALUES(?,?,?,?,?)"))
        .bind_all(std::int64_t(1) << 40, 1.5, evil, QByteArray("\0\1", 2), nullptr)
        .run();
    auto q = db.prepare(QStringLiteral("SELECT i, r, s, b, n FROM t"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.integer(0), std::int64_t(1) << 40);
    EXPECT_DOUBLE_EQ(q.real(1), 1.5);
    EXPECT_EQ(q.text(2), evil);
    EXPECT_EQ(q.blob(3), QByteArray("\0\1", 2));
    EXPECT_TRUE(q.is_null(4));
    EXPECT_FALSE(q.step());
}

TEST(Sqlite, TransactionRollsBackUnlessCommitted) {
    QTemporaryDir dir;
    sqlite::Db db(dir.path() + QStringLiteral("/t.db"));
    db.exec(QStringLiteral("CREATE TABLE t(x)"));
    {
        sqlite::Transaction tx(db);
        db.prepare(QStringLiteral("INSERT INTO t VALUES(1)")).run();
    }
    {
        sqlite::Transaction tx(db);
        db.prepare(QStringLiteral("INSERT INTO t VALUES(2)")).run();
        tx.commit();
    }
    auto q = db.prepare(QStringLiteral("SELECT group_concat(x) FROM t"));
    ASSERT_TRUE(q.step());
    EXPECT_EQ(q.text(0), QStringLiteral("2"));
}

TEST(Sqlite, ReadOnlyOpenRefusesWritesAndMissingFiles) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/other program's library.db");
    {
        sqlite::Db db(path);
        db.exec(QStringLiteral("CREATE TABLE t(x)"));
    }
    sqlite::Db ro(path, sqlite::Db::Mode::ReadOnly);
    EXPECT_THROW(ro.exec(QStringLiteral("INSERT INTO t VALUES(1)")), sqlite::Error);
    EXPECT_THROW(sqlite::Db(dir.path() + QStringLiteral("/missing.db"), sqlite::Db::Mode::ReadOnly), sqlite::Error);
}

TEST(Sqlite, BadSqlThrowsWithTheEngineMessage) {
    QTemporaryDir dir;
    sqlite::Db db(dir.path() + QStringLiteral("/t.db"));
    try {
        db.prepare(QStringLiteral("SELEC nothing"));
        FAIL();
    } catch (const sqlite::Error& e) {
        EXPECT_NE(std::string(e.what()).find("syntax"), std::string::npos);
    }
}

// SQLite by itself makes a database that every account may read (0644 under umask 000), and
// the journal of a rollback and the WAL files take the database's rights. A new database is its
// owner's alone whatever the umask, and one that was there keeps its rights.
TEST(Sqlite, ANewDatabaseAndItsJournalsAreTheOwnersAloneWhateverTheUmask) {
    QTemporaryDir dir;
    const auto mode_of = [](const QString& path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString kept = dir.path() + QStringLiteral("/kept.db");
    sqlite::Db(kept).exec(QStringLiteral("CREATE TABLE t(x)"));
    ASSERT_EQ(::chmod(QFile::encodeName(kept).constData(), 0644), 0);
    const struct {
        const char* name;
        QString path;
        bool wal;
        int mode;
    } cases[] = {
        {"rollback journal", dir.path() + QStringLiteral("/new.db"), false, 0600},
        {"write-ahead log", dir.path() + QStringLiteral("/wal.db"), true, 0600},
        {"database that was there", kept, false, 0644},
    };
    for (const auto& c : cases) {
        const test::ScopedUmask scoped(0);
        sqlite::Db db(c.path);
        if (c.wal) db.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        db.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS t(x)"));
        sqlite::Transaction t(db);
        db.prepare(QStringLiteral("INSERT INTO t VALUES(1)")).run();
        const QStringList files = c.wal ? QStringList{c.path, c.path + QStringLiteral("-wal"), c.path + QStringLiteral("-shm")}
                                        : QStringList{c.path, c.path + QStringLiteral("-journal")};
        for (const QString& f : files)
            EXPECT_EQ(mode_of(f), c.mode) << c.name << ": " << QFileInfo(f).fileName().toStdString() << " " << std::oct
                                          << mode_of(f);
        t.commit();
    }
}
