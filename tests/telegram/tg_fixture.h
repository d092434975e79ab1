/*
 * Gives a Telegram test a source whose settings and data lie in a temporary folder and whose TDLib
 * is a scripted fake. SetUp makes the settings and the fake but no source, so a test can prepare
 * both before make() builds the source and attaches a fresh Recorder; ready() does these steps in
 * their usual order. Signals sent from other threads arrive only while the test's event loop runs,
 * so results are read after wait_until() or sync_now().
 */
#pragma once
// A Telegram source on a scripted account: its own data folder and settings, the fake TDLib, and
// a record of every signal it sends.
#include "core/settings.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "support/temp_env.h"
#include "telegram/telegram_source.h"
#include "telegram/tgkeys.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace quarlo::test {

inline const QString OWN_HASH = QStringLiteral("0123456789abcdef0123456789abcdef");
inline constexpr std::int64_t G1 = -1001000000001;
inline constexpr std::int64_t G2 = -1001000000002;
inline constexpr std::int64_t G3 = -1001000000003;

// Seconds since 1970, now.
inline double now_s() { return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0; }
inline double days_ago(double d) { return now_s() - d * 86400.0; }

// Every signal of a source, kept on the test's thread.
class Recorder : public QObject {
public:
    // The Recorder is the context of each connection, so a signal sent from another thread is
    // queued to the Recorder's own thread and the lists need no lock. Attach a source once: a
    // second call would record its signals twice.
    void attach(TelegramSource& src) {
        connect(&src, &TelegramSource::changed, this, [this] { ++changed; });
        connect(&src, &TelegramSource::progress, this, [this](const QString& n, int p) { progress.emplace_back(n, p); });
        connect(&src, &TelegramSource::downloaded, this, [this](const QString& p) { downloaded.push_back(p); });
        connect(&src, &TelegramSource::failed, this, [this](const QString& t) { failed.push_back(t); });
        connect(&src, &TelegramSource::downloadDone, this,
                [this](const std::pair<std::int64_t, std::int64_t>& k, const QString& p) { done.emplace_back(k, p); });
        connect(&src, &TelegramSource::downloadFailed, this,
                [this](const std::pair<std::int64_t, std::int64_t>& k, const QString& t) { not_done.emplace_back(k, t); });
        connect(&src, &TelegramSource::notice, this, [this](const QString& t) { notices.push_back(t); });
        connect(&src, &TelegramSource::login_changed, this, [this] { ++login_changed; });
    }
    int changed = 0;
    int login_changed = 0;
    std::vector<std::pair<QString, int>> progress;
    std::vector<QString> downloaded, failed, notices;
    // Ends of downloads by song: (chat, message) with the path or the failure's text.
    std::vector<std::pair<std::pair<std::int64_t, std::int64_t>, QString>> done, not_done;
};

// Lets queued signals arrive until `cond` holds (false after `ms`).
inline bool wait_until(const std::function<bool()>& cond, int ms = 10000) {
    // Only the sleeps count towards `ms`, so slow event handlers or a slow `cond` make the real
    // wait longer. Even `ms` = 0 gives one full round.
    for (int waited = 0; waited <= ms; waited += 5) {
        QCoreApplication::processEvents();
        if (cond()) return true;
        QThread::msleep(5);
    }
    // Handles what arrived during the last sleep before the final answer.
    QCoreApplication::processEvents();
    return cond();
}

class TgTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        settings = std::make_unique<Settings>(dir.filePath(QStringLiteral("settings.json")));
        td = std::make_shared<FakeTdJson>();
        tgkeys::_set_build_for_test(std::make_pair(tgkeys::Key{}, tgkeys::Key{}));
    }
    void TearDown() override {
        // The source holds on to the settings and signals the Recorder, so it goes first, while
        // both still exist.
        src.reset();
        tgkeys::_set_build_for_test(std::nullopt);
    }

    void own_key(std::int64_t id = 12345) {
        settings->set("tg_api_id", std::to_string(id));
        settings->set("tg_api_hash", OWN_HASH.toStdString());
    }
    QString data() const { return dir.filePath(QStringLiteral("data")); }
    TelegramSource& make() {
        // A second call acts like a restart on the same data folder, settings and fake account.
        // The new source is built before the old one is destroyed, and references to the old one
        // then dangle.
        src = std::make_unique<TelegramSource>(*settings, [t = td] { return t; }, data());
        rec = std::make_unique<Recorder>();
        rec->attach(*src);
        return *src;
    }
    // A logged-in account with one chosen group, the source made.
    TelegramSource& ready(std::vector<std::pair<std::int64_t, QString>> groups = {{G1, QStringLiteral("Group One")}}) {
        own_key();
        td->set_logged_in(true);
        for (const auto& [id, title] : groups) td->add_chat(id, title);
        make();
        src->set_chats(groups);
        return *src;
    }
    static FakeTdJson::Post audio(std::int64_t id, double date, const QString& name, const QString& title = {},
                                  const QString& performer = {}) {
        FakeTdJson::Post p;
        p.id = id;
        p.date = date;
        p.file_name = name;
        p.title = title;
        p.performer = performer;
        // Size and content follow from the id, so posts can be told apart: id 5 gives 1005 bytes
        // of 'f'.
        p.bytes = QByteArray(1000 + int(id % 97), char('a' + id % 26));
        return p;
    }
    // Runs a sync the way the user asks for one and waits for its end.
    void sync_now(bool quiet = false) {
        src->sync(quiet);
        // Ends at the first look that finds `syncing` false, so a sync that never starts passes
        // too. A timeout leaves only this function, and the test goes on.
        ASSERT_TRUE(wait_until([this] { return !src->syncing; }, 30000));
    }
    std::vector<QString> names() const {
        std::vector<QString> out;
        for (const TrackPtr& t : *src->tracks()) out.push_back(t->path);
        return out;
    }
    FakeSysUtil& os() { return fake_os(); }

    // Declared first and so destroyed last, after the members that use files in it.
    QTemporaryDir dir;
    std::unique_ptr<Settings> settings;
    std::shared_ptr<FakeTdJson> td;
    std::unique_ptr<TelegramSource> src;
    std::unique_ptr<Recorder> rec;
};

}  // namespace quarlo::test
