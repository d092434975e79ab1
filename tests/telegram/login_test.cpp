// The client and the login steps of the connection window, against a scripted account.
#include "tg_fixture.h"

#include "telegram/ports.h"
#include "telegram/tg_errors.h"

#include <QFileInfo>
#include <atomic>

using namespace quarlo;
using namespace quarlo::test;
using namespace quarlo::telegram;

namespace {

class Login : public TgTest {
protected:
    template <class T>
    T run(std::function<Task<T>()> make, double timeout = 20) {
        return src->call<T>(std::move(make), timeout);
    }
    bool authorized() {
        return run<bool>([this] { return src->is_authorized(); });
    }
    Task<bool> signed_in(QString password) {
        co_await src->sign_in_password(password);
        co_return true;
    }
    Task<Json> entity(std::int64_t chat) {
        TdClient* c = co_await src->_client();
        co_return co_await src->_entity(c, chat);
    }
    QString error_kind(const std::function<void()>& fn) {
        try {
            fn();
        } catch (const TgError& e) {
            return e.kind;
        } catch (const std::exception& e) {
            return QStringLiteral("other: ") + QString::fromUtf8(e.what());
        }
        return QStringLiteral("none");
    }
};

TEST_F(Login, NoIdentityFailsEveryStepWithTheSameText) {
    make();
    try {
        authorized();
        FAIL() << "no identity";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "no Telegram API keys");
    }
}

TEST_F(Login, TheClientStartsOnTheProgramsParametersInAPrivateEncryptedFolder) {
    own_key();
    make();
    EXPECT_FALSE(authorized());
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("none"));
    EXPECT_TRUE(wait_until([this] { return rec->login_changed == 1; }));
    EXPECT_EQ(td->last_device(), QStringLiteral("DJ Sorvane"));
    EXPECT_EQ(td->last_api_id(), 12345);
    const auto params = td->requests_of(QStringLiteral("setTdlibParameters")).front();
    EXPECT_TRUE(params.value("use_message_database", false));
    EXPECT_TRUE(params.value("use_chat_info_database", false));
    EXPECT_EQ(QString::fromStdString(params.value("database_directory", "")), src->SESSION);
    const QByteArray key = QByteArray::fromBase64(QByteArray::fromStdString(params.value("database_encryption_key", "")));
    EXPECT_EQ(key.size(), 32);
    EXPECT_EQ(QByteArray::fromBase64(settings->text("tg_db_key").toLatin1()), key);
    EXPECT_TRUE(Settings::is_credential("tg_db_key"));
    EXPECT_EQ(QFileInfo(src->SESSION).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_FALSE(QFile::exists(src->SESSION + QStringLiteral(".session")));
    // Asked again, the kind is the same: nothing written, nothing told.
    authorized();
    wait_until([] { return false; }, 50);
    EXPECT_EQ(rec->login_changed, 1);
}

TEST_F(Login, PhoneCodeAndPasswordLogIn) {
    own_key();
    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"), QStringLiteral("secret"));
    make();
    EXPECT_EQ(error_kind([&] { run<QString>([this] { return src->send_code(QStringLiteral("+1")); }); }),
              QStringLiteral("PhoneNumberInvalidError"));
    LogCapture log;
    EXPECT_EQ(run<QString>([this] { return src->send_code(QStringLiteral("+972501234567")); }), QStringLiteral("sms"));
    EXPECT_EQ(log.count(QStringLiteral("telegram login code sent: SentCodeTypeSms (next: None)")), 1);
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("972501234567"))) << line.toStdString();

    EXPECT_EQ(error_kind([&] { run<QString>([this] { return src->sign_in(QStringLiteral("+972501234567"), QStringLiteral("1")); }); }),
              QStringLiteral("PhoneCodeInvalidError"));
    EXPECT_EQ(settings->text("tg_login"), QString());
    EXPECT_EQ(run<QString>([this] { return src->sign_in(QStringLiteral("+972501234567"), QStringLiteral("55555")); }),
              QStringLiteral("password"));
    EXPECT_EQ(error_kind([&] { run<bool>([this]() -> Task<bool> { return signed_in(QStringLiteral("wrong")); }); }),
              QStringLiteral("PasswordHashInvalidError"));
    run<bool>([this] { return signed_in(QStringLiteral("secret")); });
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("own"));
    EXPECT_TRUE(QFile::exists(src->SESSION + QStringLiteral(".session")));
    EXPECT_TRUE(authorized());
    for (const QString& line : log.lines()) EXPECT_FALSE(line.contains(QStringLiteral("secret"))) << line.toStdString();
}

TEST_F(Login, CodeKindsByTheWayTheCodeWasSent) {
    own_key();
    make();
    const std::pair<const char*, const char*> cases[] = {
        {"authenticationCodeTypeTelegramMessage", "app"}, {"authenticationCodeTypeFlashCall", "call"},
        {"authenticationCodeTypeMissedCall", "call"},     {"authenticationCodeTypeFirebaseAndroid", "sms"},
        {"authenticationCodeTypeFragment", "sms"},        {"authenticationCodeTypeSmsWord", "other:SentCodeTypeSmsWord"},
    };
    for (const auto& [type, kind] : cases) {
        td->set_login(QStringLiteral("+1555"), QStringLiteral("1"), {}, QString::fromLatin1(type));
        EXPECT_EQ(run<QString>([this] { return src->send_code(QStringLiteral("+1555")); }), QString::fromLatin1(kind)) << type;
    }
}

TEST_F(Login, QrLinkScannedRenewedAndAlreadyLoggedIn) {
    own_key();
    make();
    const auto link = run<std::optional<QString>>([this] { return src->qr_start(); });
    ASSERT_TRUE(link);
    EXPECT_TRUE(link->startsWith(QStringLiteral("tg://login?token=")));
    // TDLib renewed the link: the one shown is spent at once.
    Future<QString> wait = src->submit<QString>([this] { return src->qr_wait(); });
    wait_until([] { return false; }, 100);
    td->renew_qr();
    ASSERT_TRUE(wait.wait_for(10));
    EXPECT_EQ(wait.get(), QStringLiteral("expired"));
    const auto renewed = run<std::optional<QString>>([this] { return src->qr_start(); });
    ASSERT_TRUE(renewed);
    EXPECT_NE(*renewed, *link);
    EXPECT_EQ(td->requests(QStringLiteral("requestQrCodeAuthentication")), 1);

    wait = src->submit<QString>([this] { return src->qr_wait(); });
    wait_until([] { return false; }, 100);
    td->scan_qr();
    ASSERT_TRUE(wait.wait_for(10));
    EXPECT_EQ(wait.get(), QStringLiteral("ok"));
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("own"));
    EXPECT_FALSE(run<std::optional<QString>>([this] { return src->qr_start(); }).has_value());
    EXPECT_EQ(td->requests(QStringLiteral("requestQrCodeAuthentication")), 1);
}

TEST_F(Login, OneWaitLastsWhatIsLeftOfTheLinksLife) {
    EXPECT_EQ(TelegramSource::qr_wait_seconds(100.0 + 40, 100.0), 40.0);
    EXPECT_EQ(TelegramSource::qr_wait_seconds(100.0 + 1, 100.0), 2.0);
    EXPECT_EQ(TelegramSource::qr_wait_seconds(90.0, 100.0), 2.0);
    EXPECT_EQ(TelegramSource::qr_wait_seconds(std::nullopt, 100.0), 25.0);
}

TEST_F(Login, AnUnansweredRequestEndsAsNoConnectionForTheWindow) {
    own_key();
    td->never_answer(QStringLiteral("requestQrCodeAuthentication"));
    make();
    try {
        run<std::optional<QString>>([this] { return src->qr_start(); }, 1.0);
        FAIL() << "the request was never answered";
    } catch (...) {
        EXPECT_EQ(why(std::current_exception()), NO_CONNECTION);
    }
}

TEST_F(Login, ShortFloodOrdersAreWaitedOutLongOnesReachTheCaller) {
    own_key();
    make();
    td->flood_once(QStringLiteral("setAuthenticationPhoneNumber"), 1);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run<QString>([this] { return src->send_code(QStringLiteral("+972500000000")); }), QStringLiteral("sms"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900));
    td->flood_once(QStringLiteral("setAuthenticationPhoneNumber"), 600);
    EXPECT_EQ(error_kind([&] { run<QString>([this] { return src->send_code(QStringLiteral("+972500000000")); }); }),
              QStringLiteral("FloodWaitError"));
}

TEST_F(Login, ARefusedProgramIdentityHealsOnTheSpareWithinOneCall) {
    tgkeys::_set_build_for_test(std::make_pair(tgkeys::AppKey{111, OWN_HASH}, tgkeys::AppKey{222, OWN_HASH}));
    td->refuse_api_id(111);
    td->set_logged_in(true);
    std::atomic<int> switches{0};
    install_refresh_switches([&switches] {
        ++switches;
        return false;
    });
    make();
    EXPECT_TRUE(authorized());
    install_refresh_switches({});
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(settings->value("tg_bad_apps"), Settings::Json::array({111}));
    EXPECT_EQ(td->last_api_id(), 222);
    EXPECT_EQ(td->clients_made(), 2);
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("app"));
}

TEST_F(Login, TwoRefusedProgramIdentitiesReadTheSwitchesOnceAndTheOwnIsNeverMarked) {
    tgkeys::_set_build_for_test(std::make_pair(tgkeys::AppKey{111, OWN_HASH}, tgkeys::AppKey{222, OWN_HASH}));
    td->refuse_api_id(111);
    td->refuse_api_id(222);
    std::atomic<int> switches{0};
    install_refresh_switches([&switches] {
        ++switches;
        return false;
    });
    make();
    EXPECT_EQ(error_kind([&] { authorized(); }), QStringLiteral("ApiIdInvalidError"));
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(settings->value("tg_bad_apps"), Settings::Json::array({111, 222}));

    settings->set("tg_bad_apps", Settings::Json::array());
    own_key(333);
    td->refuse_api_id(333);
    EXPECT_EQ(error_kind([&] { authorized(); }), QStringLiteral("ApiIdInvalidError"));
    install_refresh_switches({});
    EXPECT_EQ(switches, 1);
    EXPECT_EQ(settings->value("tg_bad_apps"), Settings::Json::array());
}

TEST_F(Login, GroupsAreTheAccountsGroupsAndChannelsInItsOrder) {
    own_key();
    td->set_logged_in(true);
    td->add_chat(G1, QStringLiteral("Basic"), QStringLiteral("chatTypeBasicGroup"));
    td->add_chat(777, QStringLiteral("A friend"), QStringLiteral("chatTypePrivate"));
    td->add_chat(G2, QStringLiteral("Channel"), QStringLiteral("chatTypeSupergroup"), true);
    make();
    EXPECT_EQ(run<TelegramSource::Groups>([this] { return src->list_groups(); }),
              (TelegramSource::Groups{{G1, QStringLiteral("Basic")}, {G2, QStringLiteral("Channel")}}));
}

TEST_F(Login, AChatTheLibraryHasNotSeenCostsOneDialogFetch) {
    own_key();
    td->set_logged_in(true);
    td->add_chat(G1, QStringLiteral("Hidden"));
    td->hide_chats_until_loaded(true);
    make();
    const Json chat = run<Json>([this]() -> Task<Json> { return entity(G1); });
    EXPECT_EQ(chat.value("title", ""), "Hidden");
    EXPECT_EQ(td->requests(QStringLiteral("loadChats")), 4);  // each list until all of it is known
}

TEST_F(Login, ARefusedDatabaseKeySetsTheOldSessionAsideAndStartsAfresh) {
    own_key();
    td->set_logged_in(true);
    make();
    EXPECT_TRUE(authorized());
    src.reset();
    settings->set("tg_db_key", QByteArray(32, 'z').toBase64().toStdString());
    LogCapture log;
    make();
    EXPECT_FALSE(authorized());
    EXPECT_EQ(log.count(QStringLiteral("telegram session refused its database key: set aside as "), QStringLiteral("WARNING")), 1);
    EXPECT_EQ(QDir(data()).entryList({QStringLiteral("telegram.set-aside-*")}, QDir::Dirs).size(), 1);
    EXPECT_TRUE(QFileInfo(src->SESSION).isDir());
}

TEST_F(Login, AChangeOfIdentityClosesTheClientAndOpensOneOnTheSameFolder) {
    own_key();
    td->set_logged_in(true);
    make();
    EXPECT_TRUE(authorized());
    own_key(999);
    EXPECT_TRUE(authorized());
    EXPECT_EQ(td->requests(QStringLiteral("close")), 1);
    EXPECT_EQ(td->clients_made(), 2);
    EXPECT_EQ(td->last_api_id(), 999);
    const auto params = td->requests_of(QStringLiteral("setTdlibParameters"));
    EXPECT_EQ(params.front().value("database_directory", ""), params.back().value("database_directory", ""));
}

}  // namespace
