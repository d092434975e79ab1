// Which application identity the Telegram client uses, and how refused ones are set aside.
#include "core/settings.h"
#include "support/temp_env.h"
#include "telegram/tgkeys.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace quarlo;
using tgkeys::AppKey;
using tgkeys::Key;

namespace {

const QString HASH32 = QStringLiteral("0123456789abcdef0123456789abcdef");

// Needs no Telegram client, since the choice of identity rests on the settings, the build's pair
// and the key file. A test sets the program's pair with build() and the user's own identity with
// own().
class TgKeys : public ::testing::Test {
protected:
    void SetUp() override {
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        // Two empty keys hide whatever identities the test program was built with, so a test sees
        // only those it sets.
        tgkeys::_set_build_for_test(std::make_pair(Key{}, Key{}));
    }
    void TearDown() override { tgkeys::_set_build_for_test(std::nullopt); }
    void build(Key main, Key spare) { tgkeys::_set_build_for_test(std::make_pair(main, spare)); }
    // The id is stored as text, as the settings hold it. An empty id and hash take the own
    // identity away again.
    void own(const char* id, const QString& hash) {
        settings->set("tg_api_id", id);
        settings->set("tg_api_hash", hash.toStdString());
    }
    // Gives each candidate as "source:api_id" in the order of preference, so one comparison checks
    // which are offered and in what order.
    QStringList sources() {
        QStringList out;
        for (const auto& c : tgkeys::candidates(*settings)) out << c.source + QLatin1Char(':') + QString::number(c.key.api_id);
        return out;
    }
    std::vector<long long> bad() { return settings->value("tg_bad_apps").get<std::vector<long long>>(); }

    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
};

TEST_F(TgKeys, ParseAcceptsOnlyDigitsAndALongAlphanumericHash) {
    struct Case {
        QString text;
        Key want;
    };
    // Blanks around either part are dropped, but a blank inside one refuses the text. Leading
    // zeros vanish in the number, so 00123 becomes 123. The hash needs at least 20 letters or
    // digits, and a second colon would fall into it and is refused like any other sign.
    const Case cases[] = {
        {QStringLiteral("  12345  :  ") + HASH32 + QStringLiteral("  "), AppKey{12345, HASH32}},
        {QStringLiteral("00123:") + HASH32, AppKey{123, HASH32}},
        {QStringLiteral("1:abcdefghij0123456789"), AppKey{1, QStringLiteral("abcdefghij0123456789")}},  // 20
        {QStringLiteral("1:abcdefghij012345678"), std::nullopt},                                        // 19
        {QStringLiteral("1:abcdefghij-123456789"), std::nullopt},
        {QStringLiteral("1:abcdefghij_123456789"), std::nullopt},
        {QStringLiteral("1:abcdefghij 0123456789"), std::nullopt},
        {QStringLiteral("1:abcdefghij:0123456789"), std::nullopt},
        {QStringLiteral("+1:") + HASH32, std::nullopt},
        {QStringLiteral("1 2:") + HASH32, std::nullopt},
        {QStringLiteral("12a:") + HASH32, std::nullopt},
        {HASH32, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(tgkeys::parse(c.text), c.want) << c.text.toStdString();
}

TEST_F(TgKeys, ScrambleRoundTripsWithAFreshKeyEachTime) {
    for (const QString& t : {QString(), QStringLiteral("12345:") + HASH32, QStringLiteral("שלום עולם 🎧")})
        EXPECT_EQ(tgkeys::unscramble(tgkeys::scramble(t)), t);
    const QStringList empty = tgkeys::scramble(QString());
    // The first part is the key, which has its full length even when there is no text to hide.
    EXPECT_EQ(empty[0].size(), 24);
    EXPECT_EQ(empty[1], QString());
    // Equal texts give different pairs, so stored values must be unscrambled before they are
    // compared.
    EXPECT_NE(tgkeys::scramble(QStringLiteral("same")), tgkeys::scramble(QStringLiteral("same")));
    EXPECT_EQ(tgkeys::unscramble({QString(), QString()}), QString());
    // Broken input throws instead of giving back a wrong text: a list with one part where two are
    // needed, for example, or a key that is not Base64.
    for (const QStringList& bad : {QStringList{QStringLiteral("a")}, QStringList{QStringLiteral("%%%"), QStringLiteral("AAAA")},
                                   QStringList{QString(), QStringLiteral("AAAA")}, QStringList{QStringLiteral("AA=="), QStringLiteral("gA==")}})
        EXPECT_THROW(tgkeys::unscramble(bad), std::invalid_argument) << bad.join(',').toStdString();
}

TEST_F(TgKeys, CandidatesFollowTheOrderAndSkipRepeatsAndRefusedOnesButNeverTheOwn) {
    build(AppKey{111, HASH32}, AppKey{222, HASH32});
    EXPECT_EQ(sources(), (QStringList{"builtin:111", "spare:222"}));
    // The own identity comes first, and a program identity with its api_id is a repeat.
    own("111", QStringLiteral("ffffffffffffffffffff"));
    // The built-in 111 has another hash than the own one and is still dropped, because a repeat is
    // judged by the api_id alone.
    EXPECT_EQ(sources(), (QStringList{"own:111", "spare:222"}));
    // Refusing 111 leaves the own identity in use. Once that is taken away, the built-in 111 comes
    // back into question but is now held back by the refusal, so only the spare is left.
    settings->set("tg_bad_apps", Settings::Json::array({111}));
    EXPECT_EQ(tgkeys::source(*settings), QStringLiteral("own"));
    own("", QString());
    EXPECT_EQ(sources(), (QStringList{"spare:222"}));
    EXPECT_TRUE(tgkeys::has_app_keys());
}

TEST_F(TgKeys, MarkBadListsOnceLogsEachTimeAndTellsWhetherAnotherIsLeft) {
    build(AppKey{111, HASH32}, AppKey{222, HASH32});
    test::LogCapture log;
    // The answer is true because 222 is still free. The second call adds no second entry to the
    // list, but it is logged again.
    EXPECT_TRUE(tgkeys::mark_bad(*settings, AppKey{111, HASH32}));
    EXPECT_TRUE(tgkeys::mark_bad(*settings, AppKey{111, HASH32}));
    EXPECT_EQ(bad(), std::vector<long long>{111});
    EXPECT_EQ(log.count(QStringLiteral("telegram app key 111 rejected by Telegram"), QStringLiteral("WARNING")), 2);
    // With 222 refused as well nothing is left, so the answer is false and keys() is empty.
    EXPECT_FALSE(tgkeys::mark_bad(*settings, AppKey{222, HASH32}));
    EXPECT_FALSE(tgkeys::keys(*settings).has_value());
    // The user's own identity stays first even when refused.
    own("333", HASH32);
    // The answer is false although the own identity stays in use: it tells whether there is
    // another one to try, and 111 and 222 are both refused by now.
    EXPECT_FALSE(tgkeys::mark_bad(*settings, AppKey{333, HASH32}));
    EXPECT_EQ(tgkeys::source(*settings), QStringLiteral("own"));
}

TEST_F(TgKeys, TheOwnersSwitchStoresAScrambledIdentityAndClearsItsRefusal) {
    build(AppKey{111, HASH32}, std::nullopt);
    // 111 is the built-in identity, so no identity is usable before the switch, which is why the
    // log below says None. Switching to 444 lifts the refusal of 444 and leaves that of 111.
    settings->set("tg_bad_apps", Settings::Json::array({111, 444}));
    test::LogCapture log;
    EXPECT_TRUE(tgkeys::set_remote(*settings, QStringLiteral(" 444:") + HASH32));
    EXPECT_EQ(tgkeys::remote(*settings), (AppKey{444, HASH32}));
    EXPECT_EQ(bad(), std::vector<long long>{111});
    const std::string stored = settings->value("tg_remote_app").dump();
    // The hash must not be readable in the settings.
    EXPECT_EQ(stored.find(HASH32.toStdString()), std::string::npos);
    EXPECT_EQ(log.count(QStringLiteral("telegram app key switched by the owner: None → 444")), 1);
    // The same identity again writes nothing.
    EXPECT_FALSE(tgkeys::set_remote(*settings, QStringLiteral("444:") + HASH32));
    // A malformed value changes nothing.
    EXPECT_FALSE(tgkeys::set_remote(*settings, QStringLiteral("nonsense")));
    EXPECT_EQ(log.count(QStringLiteral("tg switch in the channel description is not 'api_id:api_hash' — ignored")), 1);
    // The clearing words, in any case, leave the refusals alone.
    for (const QString& off : {QStringLiteral("OFF"), QStringLiteral("Builtin"), QStringLiteral("   "), QString()}) {
        // Each round stores the switch anew, since the round before cleared it. The refusals are
        // set after that, because storing a switch can change them itself.
        tgkeys::set_remote(*settings, QStringLiteral("444:") + HASH32);
        settings->set("tg_bad_apps", Settings::Json::array({7}));
        tgkeys::set_remote(*settings, off);
        EXPECT_EQ(settings->text("tg_remote_app"), QString()) << off.toStdString();
        EXPECT_EQ(bad(), std::vector<long long>{7});
    }
    // While the user has an own identity the switch is stored but the identity in use stays.
    own("555", HASH32);
    // The result tells whether the identity in use has changed, not whether something was stored.
    // Here 555 stays in use, so it is false even though 666 is saved.
    EXPECT_FALSE(tgkeys::set_remote(*settings, QStringLiteral("666:") + HASH32));
    EXPECT_EQ(tgkeys::remote(*settings), (AppKey{666, HASH32}));
}

TEST_F(TgKeys, TheOwnersKeyFileFillsWhatTheBuildLacksAndMalformedFilesGiveNothing) {
    // Set before the folder is first asked for, so the test reads and writes a key file in its
    // temporary folder and not the one of the user running it.
    test::ScopedEnv appdata("APPDATA", dir.filePath(QStringLiteral("roaming")));
    QDir().mkpath(tgkeys::master_dir());
    const QString file = QDir(tgkeys::master_dir()).filePath(QStringLiteral("tg_app.json"));
    ASSERT_EQ(tgkeys::MASTER_FILE(), file);
    auto write = [&](const QByteArray& text) {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    // One id is a number and the other a text, and both forms are accepted.
    write("{\"api_id\": 777, \"api_hash\": \"" + HASH32.toUtf8() + "\", \"spare\": {\"api_id\": \"778\", \"api_hash\": \"" +
          HASH32.toUtf8() + "\"}}");
    EXPECT_EQ(tgkeys::builtin(), (AppKey{777, HASH32}));
    EXPECT_EQ(tgkeys::spare(), (AppKey{778, HASH32}));
    // The build's own identity goes before the file's 777, while its empty spare is still filled
    // from the file.
    build(AppKey{111, HASH32}, std::nullopt);
    EXPECT_EQ(tgkeys::builtin(), (AppKey{111, HASH32}));
    EXPECT_EQ(tgkeys::spare(), (AppKey{778, HASH32}));  // each falls back by itself
    build(std::nullopt, std::nullopt);
    // Valid JSON, but a list and not an object, so both keys come back empty.
    write("[1, 2]");
    EXPECT_EQ(tgkeys::read_master(), (std::pair<Key, Key>{}));
    // A malformed spare costs only the spare; the main identity beside it is still read.
    write("{\"api_id\": 777, \"api_hash\": \"" + HASH32.toUtf8() + "\", \"spare\": \"x\"}");
    EXPECT_EQ(tgkeys::read_master(), (std::pair<Key, Key>{AppKey{777, HASH32}, std::nullopt}));
    write("not json");
    // The build's pair is empty since the call above and the file cannot be parsed, so neither
    // source gives a key.
    EXPECT_FALSE(tgkeys::has_app_keys());
    // A remote identity alone does not count as the program's own.
    tgkeys::set_remote(*settings, QStringLiteral("444:") + HASH32);
    EXPECT_FALSE(tgkeys::has_app_keys());
}

}  // namespace
