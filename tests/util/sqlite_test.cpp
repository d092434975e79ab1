#include "util/sqlite.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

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
