// The source object: its thread and the two ways to run work there, the chosen groups, the
// user text of a failure, and its index file.
#include "tg_fixture.h"

#include "telegram/tg_errors.h"
#include "util/sqlite.h"

#include <cerrno>
#include <system_error>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

using Source = TgTest;

// A coroutine that waits `ms` on the Telegram thread and says on which thread it ended.
Task<bool> wait_on_loop(Loop& loop, int ms) {
    co_await loop.sleep(ms);
    co_return loop.in_loop();
}

TEST_F(Source, TheIndexFileAndItsTablesExistFromTheStartAndAPostStaysOneRow) {
    make();
    auto con = src->_db();
    for (const char* title : {"first", "second"}) {
        sqlite::Statement st(*con, QStringLiteral("INSERT OR REPLACE INTO tg_files VALUES (?,?,?,?,?,?,?,?)"));
        st.bind_all(G1, std::int64_t(7), QStringLiteral("a.mp3"), QString::fromLatin1(title), QString(), std::int64_t(0),
                    std::int64_t(0), 1.0);
        st.run();
    }
    sqlite::Statement count(*con, QStringLiteral("SELECT count(*), max(title) FROM tg_files"));
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), 1);
    EXPECT_EQ(count.text(1), QStringLiteral("second"));
    for (const char* table : {"tg_state", "tg_backfill"}) EXPECT_NO_THROW(con->exec(QStringLiteral("SELECT * FROM ") + table));
}

TEST_F(Source, ADamagedIndexIsSetAsideAndStartedAfresh) {
    QDir().mkpath(data());
    {
        QFile f(QDir(data()).filePath(QStringLiteral("telegram.db")));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(8192, '\x7f'));
    }
    LogCapture log;
    make();
    EXPECT_EQ(log.count(QStringLiteral("telegram index damaged")), 1);
    EXPECT_NO_THROW(src->coverage());
    EXPECT_EQ(QDir(data()).entryList({QStringLiteral("telegram.db.damaged-*")}).size(), 1);
}

TEST_F(Source, ChosenGroupsReadTheOldSingleGroupAndWriteAllThreeSettings) {
    make();
    EXPECT_TRUE(src->chats().empty());
    settings->set("tg_chat_id", G2);
    EXPECT_EQ(src->chats(), (TelegramSource::Groups{{G2, QString()}}));
    EXPECT_TRUE(settings->value("tg_chats").empty());  // nothing written back
    settings->set("tg_chat_id", 0);
    EXPECT_TRUE(src->chats().empty());

    src->set_chats({{G1, QStringLiteral("One")}, {G3, QStringLiteral("Three")}});
    EXPECT_EQ(src->chats(), (TelegramSource::Groups{{G1, QStringLiteral("One")}, {G3, QStringLiteral("Three")}}));
    EXPECT_EQ(settings->value("tg_chat_id"), G1);
    EXPECT_EQ(settings->text("tg_chat_title"), QStringLiteral("One"));
    src->set_chats({});
    EXPECT_TRUE(settings->value("tg_chats").empty());
    EXPECT_TRUE(settings->value("tg_chat_id").is_null());
    EXPECT_EQ(settings->text("tg_chat_title"), QString());

    settings->set("tg_chats", Settings::Json::array({42}));
    EXPECT_THROW(src->chats(), std::invalid_argument);
}

TEST_F(Source, ConfiguredNeedsBothAnIdentityAndAGroup) {
    make();
    src->set_chats({{G1, QStringLiteral("One")}});
    EXPECT_FALSE(src->configured());
    own_key();
    EXPECT_TRUE(src->configured());
    src->set_chats({});
    EXPECT_FALSE(src->configured());
}

TEST_F(Source, WhyTurnsEveryKindOfNetworkFailureIntoOneText) {
    const std::exception_ptr network[] = {
        std::make_exception_ptr(TgTimeout()),
        std::make_exception_ptr(TgConnectionError("name resolution failed")),
        std::make_exception_ptr(std::system_error(ECONNREFUSED, std::generic_category())),
    };
    for (const auto& e : network) EXPECT_EQ(why(e), NO_CONNECTION);
    EXPECT_EQ(why(std::make_exception_ptr(std::system_error(ENOENT, std::generic_category(), "D:/gone"))),
              QString::fromLocal8Bit(std::system_error(ENOENT, std::generic_category(), "D:/gone").what()));
    EXPECT_EQ(why(std::make_exception_ptr(TgError(QStringLiteral("PhoneCodeInvalidError"), 400, QStringLiteral("PHONE_CODE_INVALID")))),
              QStringLiteral("PHONE_CODE_INVALID"));
    EXPECT_EQ(why(std::make_exception_ptr(42)), QString());
    EXPECT_EQ(NO_CONNECTION, QStringLiteral("אין חיבור לטלגרם מהרשת הזו \u2013 נסו רשת אחרת או נקודה חמה"));
}

TEST_F(Source, CallGivesUpAtItsTimeOutWhileTheCoroutineRunsOnAndSubmitAnswersAtOnce) {
    make();
    Loop& loop = src->loop();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(src->call<bool>([&loop] { return wait_on_loop(loop, 600); }, 0.1), TgTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    Future<bool> f = src->submit<bool>([&loop] { return wait_on_loop(loop, 50); });
    EXPECT_FALSE(f.ready());
    ASSERT_TRUE(f.wait_for(5));
    EXPECT_TRUE(f.get());
    EXPECT_TRUE(src->call<bool>([&loop] { return wait_on_loop(loop, 1); }));
}

}  // namespace
