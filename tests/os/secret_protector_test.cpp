// The credentials of the settings in a real Secret Service: a private session bus (no service
// activation, so nothing of the machine's own desktop is started or touched) and, for each test,
// a GNOME Keyring daemon of its own in a temporary home, unlocked with a test password.
#include <libsecret/secret.h>

#include "core/settings.h"
#include "os/x11/secret_protector.h"
#include "support/session_bus.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace quarlo::test {
namespace {

using Json = Settings::Json;

// One private session bus for the suite (GLib keeps one connection to it for the process); a
// keyring of its own, in a fresh home, for each test.
class SecretStore : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        for (const char* tool : {"dbus-daemon", "gnome-keyring-daemon"})
            ASSERT_FALSE(QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                << tool << " is missing: scripts/install-deps.sh installs it";
        bus = std::make_unique<PrivateSessionBus>();
        address = bus->address();
        ASSERT_FALSE(address.isEmpty()) << "the private session bus did not start";
    }

    static void TearDownTestSuite() { bus.reset(); }

    void SetUp() override {
        ASSERT_FALSE(address.isEmpty()) << "no private session bus";
        const QString run = home.path() + QStringLiteral("/run");
        QDir().mkpath(run);
        QFile::setPermissions(run, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), address);
        env.insert(QStringLiteral("HOME"), home.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), home.path() + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), run);
        env.remove(QStringLiteral("DISPLAY"));
        keyring.setProcessEnvironment(env);
        keyring.start(QStringLiteral("gnome-keyring-daemon"),
                      {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        ASSERT_TRUE(keyring.waitForStarted(5000));
        // The password goes in on the standard input; without an event loop it is sent here.
        keyring.write("test-password");
        ASSERT_TRUE(keyring.waitForBytesWritten(5000));
        keyring.closeWriteChannel();
        // The service is up once its default collection (the unlocked login keyring) is there.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (!default_collection_ready()) {
            ASSERT_LT(std::chrono::steady_clock::now(), until)
                << "the keyring did not come up: " << keyring.readAllStandardError().toStdString();
            QThread::msleep(50);
        }
    }

    void TearDown() override {
        // The process's proxy of the service and its session go with this test's keyring.
        secret_service_disconnect();
        stop(keyring);
    }

    static void stop(QProcess& p) {
        if (p.state() == QProcess::NotRunning) return;
        p.terminate();
        if (!p.waitForFinished(5000)) {
            p.kill();
            p.waitForFinished(5000);
        }
    }

    static bool default_collection_ready() {
        GError* err = nullptr;
        SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &err);
        if (err) g_error_free(err);
        if (!service) return false;
        err = nullptr;
        SecretCollection* c = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                                               nullptr, &err);
        if (err) g_error_free(err);
        const bool ready = c && !secret_collection_get_locked(c);
        if (c) g_object_unref(c);
        g_object_unref(service);
        return ready;
    }

    // What the keyring holds for a setting of a scope, asked by the item's attributes alone (the
    // schema's name is one of them), not through the program's protector.
    static std::optional<QString> in_keyring(const QString& scope, const char* setting) {
        GHashTable* attrs = g_hash_table_new(g_str_hash, g_str_equal);
        const QByteArray scope_utf8 = scope.toUtf8();
        g_hash_table_insert(attrs, gpointer("xdg:schema"), gpointer("org.djsorvane.Setting"));
        g_hash_table_insert(attrs, gpointer("scope"), gpointer(scope_utf8.constData()));
        g_hash_table_insert(attrs, gpointer("setting"), gpointer(setting));
        GError* err = nullptr;
        gchar* v = secret_password_lookupv_sync(nullptr, attrs, nullptr, &err);
        g_hash_table_unref(attrs);
        if (err) g_error_free(err);
        if (!v) return std::nullopt;
        const QString out = QString::fromUtf8(v);
        secret_password_free(v);
        return out;
    }

    QByteArray file_text() const {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    static inline std::unique_ptr<PrivateSessionBus> bus;
    static inline QString address;

    QTemporaryDir home;
    QTemporaryDir settings_dir;
    QString path = settings_dir.path() + QStringLiteral("/settings.json");
    QString scope = settings_dir.path();
    QProcess keyring;
};

TEST_F(SecretStore, CredentialsLiveInTheKeyringAndTheFileOnlyNamesThem) {
    ASSERT_TRUE(SecretServiceProtector::available());
    // An older copy's file: obfuscated and clear values.
    const QString obfuscated = NotSecureObfuscation().protect(QStringLiteral("hash-שלום"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QStringLiteral(R"({"tg_api_hash": "%1", "yt_api_key": "AIza-old"})").arg(obfuscated).toUtf8());
    }
    {
        auto protector = SecretServiceProtector::make(scope);
        ASSERT_TRUE(protector->uses_service());
        Settings s(path, protector);
        EXPECT_EQ(s["tg_api_hash"], "hash-שלום");
        s.set("sp_refresh_token", "refresh-טוקן");
    }
    const QByteArray text = file_text();
    for (const QByteArray& secret : {QByteArray("AIza-old"), QStringLiteral("refresh-טוקן").toUtf8(), obfuscated.toUtf8()})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
    EXPECT_EQ(Json::parse(text.toStdString())["sp_refresh_token"], "secret1:sp_refresh_token");
    EXPECT_EQ(in_keyring(scope, "sp_refresh_token"), QStringLiteral("refresh-טוקן"));
    EXPECT_EQ(in_keyring(scope, "tg_api_hash"), QStringLiteral("hash-שלום"));
    EXPECT_FALSE(in_keyring(QStringLiteral("/another/profile"), "tg_api_hash"));

    {
        // A later run, with nothing remembered in memory.
        Settings s(path, SecretServiceProtector::make(scope));
        EXPECT_EQ(s["tg_api_hash"], "hash-שלום");
        EXPECT_EQ(s["yt_api_key"], "AIza-old");
        EXPECT_EQ(s["sp_refresh_token"], "refresh-טוקן");
        s.set("sp_refresh_token", "");  // logged out
    }
    EXPECT_FALSE(in_keyring(scope, "sp_refresh_token"));
    EXPECT_EQ(Settings(path, SecretServiceProtector::make(scope))["sp_refresh_token"], "");
}

// The store going away mid-run costs nothing: the value is obfuscated in the file instead, and
// said so in the log.
TEST_F(SecretStore, AStoreThatStopsAnsweringFallsBackToTheObfuscation) {
    auto protector = SecretServiceProtector::make(scope);
    ASSERT_TRUE(protector->uses_service());
    Settings s(path, protector);
    keyring.terminate();
    ASSERT_TRUE(keyring.waitForFinished(5000));
    LogCapture logs;
    s.set("yt_api_key", "AIza-while-gone");
    EXPECT_EQ(logs.count(QStringLiteral("the secret store refused yt_api_key")), 1);
    EXPECT_FALSE(file_text().contains("AIza-while-gone"));
    EXPECT_EQ(Settings(path)["yt_api_key"], "AIza-while-gone");
}

TEST(SecretStoreMissing, WithoutASessionBusTheObfuscationStandsIn) {
    QTemporaryDir home;
    ScopedEnv no_bus("DBUS_SESSION_BUS_ADDRESS", QString());
    ScopedEnv no_runtime("XDG_RUNTIME_DIR", home.path() + QStringLiteral("/nowhere"));
    LogCapture logs;
    auto protector = SecretServiceProtector::make(home.path());
    EXPECT_FALSE(protector->uses_service());
    EXPECT_EQ(logs.count(QStringLiteral("no secret store on this desktop")), 1);
    const QString stored = protector->protect_setting("yt_api_key", QStringLiteral("AIza-x"));
    EXPECT_TRUE(NotSecureObfuscation().is_protected(stored));
    EXPECT_EQ(protector->unprotect(stored), QStringLiteral("AIza-x"));
    EXPECT_FALSE(protector->unprotect(QStringLiteral("secret1:yt_api_key")));
}

}  // namespace
}  // namespace quarlo::test
