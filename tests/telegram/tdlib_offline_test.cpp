// The real TDLib of this machine, with no network: the program's parameters are taken, the
// states that need no server are reached, and a request that needs one stays unanswered. Only
// local states are asserted, so a network would change nothing.
#include "tg_fixture.h"

#include "telegram/td_json.h"
#include "telegram/tg_errors.h"

#include <QFileInfo>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

// Runs TelegramSource on the installed TDLib, which SetUp loads afresh for each test before it
// stores an own key. make_real hands that library to the source through a factory, and state()
// waits up to 30 seconds for a coroutine that gets the client and returns its authorization state.
// The tests that build a source first wait for authorizationStateWaitPhoneNumber, so what they do
// next starts from a known point.
class RealTdlib : public TgTest {
protected:
    void SetUp() override {
        TgTest::SetUp();
        try {
            lib = load_tdjson();
        } catch (const std::exception& e) {
            FAIL() << "the pinned TDLib is installed by scripts/install-deps.sh: " << e.what();
        }
        own_key();
    }
    TelegramSource& make_real() {
        src = std::make_unique<TelegramSource>(*settings, [l = lib] { return l; }, data());
        return *src;
    }
    QString state() {
        return src->call<QString>([this] { return state_now(); }, 30);
    }
    Task<QString> state_now() {
        TdClient* c = co_await src->_client();
        co_return c->auth_state();
    }
    std::shared_ptr<TdJson> lib;
};

TEST_F(RealTdlib, AMissingLibraryIsAClearError) {
    try {
        // The path lies in the test's own folder, where no library was put. Another exception type
        // would pass the handler by and fail the test as well.
        load_tdjson(dir.filePath(QStringLiteral("libtdjson.so")));
        FAIL() << "loaded nothing";
    } catch (const TgLibraryError& e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("the Telegram library could not be loaded"))) << e.what();
    }
}

TEST_F(RealTdlib, ParametersAreTakenTheLoginStartsAndTheFolderIsPrivate) {
    make_real();
    EXPECT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    EXPECT_FALSE(src->call<bool>([this] { return src->is_authorized(); }, 30));
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("none"));
    const QFileInfo session(src->SESSION);
    EXPECT_TRUE(session.isDir());
    EXPECT_EQ(session.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                       QFileDevice::WriteOther | QFileDevice::ExeOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QDir(src->SESSION).isEmpty());  // TDLib's database is there
}

TEST_F(RealTdlib, TheQrRequestNeedsTheServerSoAShortCallGivesNoConnection) {
    make_real();
    ASSERT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    try {
        // The limit of 8 seconds ends the wait. FAIL returns from the test body, so the handler
        // below sees just what the call itself throws.
        src->call<std::optional<QString>>([this] { return src->qr_start(); }, 8);
        FAIL() << "a QR login link came without a network";
    } catch (...) {
        EXPECT_EQ(why(std::current_exception()), NO_CONNECTION);
    }
}

TEST_F(RealTdlib, AWrongDatabaseKeySetsTheSessionAsideAndAFreshOneStarts) {
    make_real();
    ASSERT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    // make_real builds the new source before its assignment drops the old one, so without this
    // reset two sources would share one session folder.
    src.reset();
    settings->set("tg_db_key", QByteArray(32, 'w').toBase64().toStdString());
    LogCapture log;
    make_real();
    EXPECT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    EXPECT_EQ(log.count(QStringLiteral("telegram session refused its database key")), 1);
    EXPECT_EQ(QDir(data()).entryList({QStringLiteral("telegram.set-aside-*")}, QDir::Dirs).size(), 1);
}

TEST_F(RealTdlib, ANewIdentityClosesTheClientAndReopensTheSameFolder) {
    make_real();
    ASSERT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    // The source stays alive while the stored id changes from 12345 to 54321; the next state()
    // call has to pick up the new key by itself.
    own_key(54321);
    EXPECT_EQ(state(), QStringLiteral("authorizationStateWaitPhoneNumber"));
    EXPECT_EQ(QDir(data()).entryList({QStringLiteral("telegram.set-aside-*")}, QDir::Dirs).size(), 0);
}

}  // namespace
