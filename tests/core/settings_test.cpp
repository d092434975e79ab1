#include "core/protector.h"
#include "core/settings.h"

#include "support/planted_link.h"
#include "support/temp_env.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <climits>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <gtest/gtest.h>
#include <thread>

using namespace quarlo;
using Json = Settings::Json;

namespace {

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString path = dir.path() + QStringLiteral("/DJSorvane/settings.json");
    QString bak = path + QStringLiteral(".bak");

    void write(const QString& p, const QByteArray& bytes) {
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray read(const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    Json parse(const QString& p) { return Json::parse(read(p).toStdString()); }
};

TEST_F(SettingsTest, FirstStartReadsDefaultsAndWritesNothingUntilTheFirstWrite) {
    Settings s(path);
    EXPECT_EQ(s.value("hotkey"), "ctrl+space");
    EXPECT_EQ(s.value("tg_days_back"), 1095);
    EXPECT_TRUE(s.value("deck_a").is_null());
    EXPECT_TRUE(s["no_such_key"].is_null());
    EXPECT_FALSE(QFile::exists(path));
    s.set("pinned", true);
    const Json file = parse(path);
    std::vector<std::string> keys;
    for (auto it = file.begin(); it != file.end(); ++it) keys.push_back(it.key());
    std::vector<std::string> defaults;
    for (auto it = Settings::DEFAULTS().begin(); it != Settings::DEFAULTS().end(); ++it) defaults.push_back(it.key());
    EXPECT_EQ(keys, defaults);
    EXPECT_EQ(keys.size(), 45u);
    EXPECT_EQ(file["pinned"], true);
}

TEST_F(SettingsTest, FileIsAsciiIndentedByTwoAndHebrewRoundTrips) {
    {
        Settings s(path);
        s.set("tg_chats", Json::array({Json::array({-1001, "מוזיקה 🎧"})}));
    }
    const QByteArray text = read(path);
    for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 128u);
    EXPECT_TRUE(text.contains("\\u05de\\u05d5\\u05d6"));
    EXPECT_TRUE(text.contains("\\ud83c\\udfa7"));  // beyond the BMP: a surrogate pair
    EXPECT_TRUE(text.startsWith("{\n  \"deck_a\": null,\n"));
    EXPECT_TRUE(text.contains("\"tg_bad_apps\": [],"));
    Settings again(path);
    EXPECT_EQ(again["tg_chats"][0][1], "מוזיקה 🎧");
}

TEST_F(SettingsTest, UnknownKeysAreKeptAfterTheTableAndFileValuesReplaceDefaultsInPlace) {
    write(path, R"({"zzz_future": {"a": 1}, "swap": true})");
    Settings s(path);
    s.set("pinned", true);
    const Json file = parse(path);
    EXPECT_EQ(file.begin().key(), "deck_a");
    EXPECT_EQ((--file.end()).key(), "zzz_future");
    EXPECT_EQ(file["swap"], true);
    EXPECT_EQ(s["zzz_future"]["a"], 1);
}

TEST_F(SettingsTest, StartWithAGoodFileRefreshesTheBackup) {
    write(path, R"({"hotkey": "alt+f2"})");
    Settings s(path);
    EXPECT_EQ(parse(bak)["hotkey"], "alt+f2");
    EXPECT_FALSE(QFile::exists(bak + QStringLiteral(".tmp")));
}

// Links planted at the temporary names of the file and its backup: both saves go on in files of
// their own, and the linked files keep their bytes and rights.
TEST_F(SettingsTest, SavesNeverWriteThroughALinkAtTheTemporaryName) {
    write(path, R"({"hotkey": "alt+f2"})");
    const test::PlantedLink at_file(path + QStringLiteral(".tmp"), dir.path() + QStringLiteral("/outside"));
    const test::PlantedLink at_backup(bak + QStringLiteral(".tmp"), dir.path() + QStringLiteral("/outside"));
    Settings s(path);
    s.set("pinned", true);
    EXPECT_EQ(parse(bak)["hotkey"], "alt+f2");
    EXPECT_EQ(parse(path)["pinned"], true);
    EXPECT_TRUE(at_file.untouched_by(path));
    EXPECT_TRUE(at_backup.untouched_by(bak));
}

TEST_F(SettingsTest, DamagedFilesFallBackToTheBackup) {
    struct Case {
        const char* name;
        QByteArray bytes;
    } cases[] = {{"empty object", "{}"},
                 {"not json", "{\"hotkey\": "},
                 {"array", "[1,2]"},
                 {"empty file", ""},
                 {"not utf-8", "{\"hotkey\": \"\xff\xfe\"}"},
                 // Copied and written level by level, this would overflow the stack at every start.
                 {"nested 50,000 deep", "{\"x\":" + QByteArray(50000, '[') + QByteArray(50000, ']') + "}"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path);
        QFile::remove(bak);
        write(bak, R"({"hotkey": "alt+f3"})");
        write(path, c.bytes);
        test::LogCapture capture;
        Settings s(path);
        EXPECT_EQ(s["hotkey"], "alt+f3");
        EXPECT_EQ(capture.count(QStringLiteral("settings file damaged; backup used"), QStringLiteral("ERROR")), 1);
        EXPECT_EQ(parse(path)["hotkey"], "alt+f3");  // rewritten from defaults plus backup
    }
}

TEST_F(SettingsTest, NestingOfRealValuesIsKept) {
    const QByteArray deep = QByteArray(Settings::MAX_DEPTH - 1, '[') + "1" + QByteArray(Settings::MAX_DEPTH - 1, ']');
    write(path, "{\"x\":" + deep + "}");
    Settings s(path);
    EXPECT_EQ(s["x"].dump(), deep.toStdString());
    write(path, "{\"x\":[" + deep + "]}");
    EXPECT_FALSE(Settings::_read(path));
}

TEST_F(SettingsTest, DamagedFileWithoutBackupKeepsDefaultsAndTouchesNothing) {
    write(path, "garbage");
    test::LogCapture capture;
    Settings s(path);
    EXPECT_EQ(s["hotkey"], "ctrl+space");
    EXPECT_EQ(capture.count(QStringLiteral("settings file damaged; backup missing")), 1);
    EXPECT_EQ(read(path), "garbage");
    EXPECT_FALSE(QFile::exists(bak));
}

TEST_F(SettingsTest, MissingFileWithAGoodBackupRestoresTheBackup) {
    write(bak, R"({"hotkey": "alt+f4", "pinned": true})");
    Settings s(path);
    EXPECT_EQ(s["hotkey"], "alt+f4");
    EXPECT_EQ(parse(path)["pinned"], true);
    Settings next(path);  // the next start must not lose them either
    EXPECT_EQ(parse(bak)["hotkey"], "alt+f4");
}

TEST_F(SettingsTest, HeldFileIsRetriedThenGivenUpKeepingTheValueInMemory) {
    atomic_file::Options held;
    held.step = std::chrono::milliseconds(1);
    int tries = 0;
    held.rename = [&](const QString&, const QString&) {
        ++tries;
        throw std::filesystem::filesystem_error("held", std::make_error_code(std::errc::permission_denied));
    };
    write(path, R"({"hotkey": "alt+f5"})");
    const QByteArray before = read(path);
    Settings s(path, {}, held);  // its backup save at start is refused too
    test::LogCapture capture;
    tries = 0;
    s.set("pinned", true);
    EXPECT_EQ(tries, 10);
    EXPECT_EQ(capture.count(QStringLiteral("settings not saved: the file is held by another program"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(s.flag("pinned"));
    EXPECT_EQ(read(path), before);
}

TEST_F(SettingsTest, CredentialsAreProtectedInTheFileAndClearInMemory) {
    write(path, R"({"yt_api_key": "AIza-clear-old-copy"})");  // written in clear by an older copy
    {
        Settings s(path);
        EXPECT_EQ(s["yt_api_key"], "AIza-clear-old-copy");
        s.set("sp_refresh_token", "refresh-secret");
    }
    const QByteArray text = read(path);
    EXPECT_FALSE(text.contains("AIza-clear-old-copy"));
    EXPECT_FALSE(text.contains("refresh-secret"));
    EXPECT_FALSE(read(bak).contains("AIza-clear-old-copy"));
    Settings again(path);
    EXPECT_EQ(again["yt_api_key"], "AIza-clear-old-copy");
    EXPECT_EQ(again["sp_refresh_token"], "refresh-secret");
    EXPECT_FALSE(read(bak).contains("refresh-secret"));
}

// Group and others' rights of a file or folder: none for what holds credentials.
QFileDevice::Permissions not_owners(const QString& p) {
    return QFileInfo(p).permissions() & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther);
}

// Keeps values by the setting's name outside the file, as the desktop's secret store does, and
// can be closed (locked, or not running) to show that nothing is lost meanwhile.
class Vault : public Protector {
public:
    std::map<std::string, QString> items;
    bool open = true;

    QString protect(const QString&) override { throw std::logic_error("a setting is always kept by its name"); }
    bool is_protected(const QString& stored) const override { return stored.startsWith(QLatin1String("secret1:")); }
    std::optional<QString> unprotect(const QString& stored) override {
        const auto it = items.find(stored.mid(8).toStdString());
        if (!open || it == items.end()) return std::nullopt;
        return it->second;
    }
    QString protect_setting(std::string_view key, const QString& clear) override {
        items[std::string(key)] = clear;
        return QStringLiteral("secret1:") + QString::fromUtf8(key.data(), qsizetype(key.size()));
    }
    void forget(std::string_view key) override { items.erase(std::string(key)); }
};

TEST_F(SettingsTest, FileBackupAndFolderAreTheUsersAlone) {
    // As an older copy left them: readable by everyone.
    write(path, R"({"sp_refresh_token": "obf1:AAAA"})");
    ASSERT_TRUE(QFile::setPermissions(path, QFileDevice::Permissions(0x6644)));                        // 0644
    ASSERT_TRUE(QFile::setPermissions(QFileInfo(path).absolutePath(), QFileDevice::Permissions(0x7755)));  // 0755
    Settings s(path);
    s.set("pinned", true);
    for (const QString& p : {path, bak, QFileInfo(path).absolutePath()}) EXPECT_EQ(not_owners(p), 0) << p.toStdString();
    EXPECT_TRUE(QFileInfo(path).permissions() & QFileDevice::WriteOwner);
}

TEST_F(SettingsTest, CredentialsMoveToAStoreThatKeepsThemAndAreNeverLost) {
    // An older copy's file: one value obfuscated, one in clear.
    const QString obfuscated = NotSecureObfuscation().protect(QStringLiteral("hash-1"));
    write(path, QStringLiteral(R"({"tg_api_hash": "%1", "yt_api_key": "AIza-clear"})").arg(obfuscated).toUtf8());
    auto vault = std::make_shared<Vault>();
    {
        Settings s(path, vault);
        EXPECT_EQ(s["tg_api_hash"], "hash-1");
        EXPECT_EQ(s["yt_api_key"], "AIza-clear");
        s.set("pinned", true);
    }
    const Json file = parse(path);
    EXPECT_EQ(file["tg_api_hash"], "secret1:tg_api_hash");
    EXPECT_EQ(file["yt_api_key"], "secret1:yt_api_key");
    EXPECT_EQ(vault->items["tg_api_hash"], "hash-1");

    // The store closed for a while: the values read as empty, and saves keep their names.
    vault->open = false;
    {
        Settings s(path, vault);
        EXPECT_EQ(s["tg_api_hash"], "");
        s.set("pinned", false);
        s.set("yt_api_key", "AIza-new");
    }
    EXPECT_EQ(parse(path)["tg_api_hash"], "secret1:tg_api_hash");
    EXPECT_EQ(parse(bak)["tg_api_hash"], "secret1:tg_api_hash");
    vault->open = true;
    {
        Settings s(path, vault);
        EXPECT_EQ(s["tg_api_hash"], "hash-1");
        EXPECT_EQ(s["yt_api_key"], "AIza-new");
        // A credential cleared leaves nothing behind in the store.
        s.set("tg_api_hash", "");
    }
    EXPECT_EQ(parse(path)["tg_api_hash"], "");
    EXPECT_EQ(vault->items.count("tg_api_hash"), 0u);

    // Read where only the obfuscation is at hand (the start-up failure's own store): a kept name
    // is never taken for the value itself, nor overwritten.
    {
        Settings s(path);
        EXPECT_EQ(s["yt_api_key"], "");
        s.set("pinned", true);
    }
    EXPECT_EQ(parse(path)["yt_api_key"], "secret1:yt_api_key");
}

TEST_F(SettingsTest, TwoThreadsWritingDifferentKeysBothLand) {
    Settings s(path);
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) s.set("broadcast_port", 30000 + i);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) s.set("popup_pos", Json::array({i, i}));
    });
    a.join();
    b.join();
    const Json file = parse(path);
    EXPECT_EQ(file["broadcast_port"], 30019);
    EXPECT_EQ(file["popup_pos"], Json::array({19, 19}));
}

TEST(SettingsTyped, ReadsCopeWithValuesOfAnotherKind) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.json");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(R"({"hotkey": 5, "pinned": "yes", "tg_days_back": "x", "swap": []})");
    f.close();
    Settings s(path);
    EXPECT_EQ(s.text("hotkey"), QStringLiteral("ctrl+space"));
    EXPECT_TRUE(s.flag("pinned"));
    EXPECT_FALSE(s.flag("swap"));
    EXPECT_EQ(s.integer("tg_days_back"), 1095);
}

TEST(SettingsTyped, NumbersBeyondTheIntegerRangeReadAsTheDefault) {
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/s.json");
    const struct {
        const char* stored;
        long long want;
    } cases[] = {{"1e300", 1095},
                 {"-1e300", 1095},
                 {"9223372036854775808", 1095},
                 {"18446744073709551615", 1095},
                 {"9.3e18", 1095},
                 {"-9223372036854775808", LLONG_MIN},
                 {"9223372036854775807", LLONG_MAX},
                 {"-12.7", -12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray("{\"tg_days_back\": ") + c.stored + "}");
        f.close();
        EXPECT_EQ(Settings(path).integer("tg_days_back"), c.want);
    }
}

TEST(Protector, ObfuscationRoundTripsAndRejectsForeignForms) {
    NotSecureObfuscation p;
    const QString stored = p.protect(QStringLiteral("hash-שלום"));
    EXPECT_TRUE(p.is_protected(stored));
    EXPECT_FALSE(stored.contains(QStringLiteral("hash")));
    EXPECT_EQ(p.unprotect(stored).value_or(QString()), QStringLiteral("hash-שלום"));
    EXPECT_FALSE(p.unprotect(QStringLiteral("obf1:!!notbase64")).has_value());
    EXPECT_FALSE(p.unprotect(QStringLiteral("clear")).has_value());
}

TEST_F(SettingsTest, AFolderThatCannotBeWrittenIsToldOnceAndChangesStayInMemory) {
    // A plain file where the settings folder should be: no user, root included, can write there.
    write(dir.path() + QStringLiteral("/blocked"), "x");
    Settings s(dir.path() + QStringLiteral("/blocked/settings.json"));
    int told = 0;
    s.on_save_failure([&] { ++told; });
    test::LogCapture capture;
    EXPECT_FALSE(s.set("pinned", true));
    EXPECT_FALSE(s.set("hotkey", "alt+f5"));
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(s.save_failed());
    EXPECT_EQ(capture.count(QStringLiteral("settings not saved"), QStringLiteral("ERROR")), 2);
    EXPECT_TRUE(s.flag("pinned"));
    EXPECT_EQ(s.text("hotkey"), QStringLiteral("alt+f5"));

    // A failure before anyone listened is told as soon as someone does, and only then.
    Settings early(dir.path() + QStringLiteral("/blocked/other.json"));
    early.set("swap", true);
    int late = 0;
    early.on_save_failure([&] { ++late; });
    early.set("swap", false);
    EXPECT_EQ(late, 1);

    // A store whose saves succeed tells nothing.
    Settings fine(path);
    int quiet = 0;
    fine.on_save_failure([&] { ++quiet; });
    EXPECT_TRUE(fine.set("pinned", true));
    EXPECT_EQ(quiet, 0);
}

}  // namespace
