// The settings window's action table as the shell builds it: which entries each profile leaves
// empty, that small entries answer with the state at the call, and how the window is opened.
#include "shell/shell.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "os/hotkey.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "support/temp_env.h"
#include "telegram/telegram_source.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

using namespace quarlo;
using test::fake_os;

namespace {

class ShellSettings : public ::testing::Test {
protected:
    void SetUp() override {
        fake_os().running.clear();
        fake_os().hotkeys_held.clear();
        fake_os().hotkeys_taken.clear();
        djsoft::set_current(djsoft::TRAKTOR);
    }
    void TearDown() override {
        for (int i = 0; i < 500 && library.scanning; ++i) QThread::msleep(10);
        shell.reset();
        telegram.reset();
    }
    Shell& make(bool tester, bool with_telegram) {
        if (with_telegram && !telegram)
            telegram = std::make_unique<TelegramSource>(settings, [t = td] { return t; }, dir.filePath(QStringLiteral("data")));
        PopupPort popup;
        popup.hide_popup = [this](bool restore_focus) { calls << QStringLiteral("hide_popup %1").arg(restore_focus); };
        popup.update_hint = [this] { calls << QStringLiteral("update_hint"); };
        DeckPort deck{{}, [this] { calls << QStringLiteral("forget"); }, [this] { return spots; },
                      [this](int d) { calls << QStringLiteral("calibrate %1").arg(d); }};
        shell = std::make_unique<Shell>(Shell::Deps{*QCoreApplication::instance(), settings, fake_os(), library, popup,
                                                    OcrPort{}, false, dir.filePath(QStringLiteral("show_request")), tester,
                                                    {}, nullptr, with_telegram ? telegram.get() : nullptr, {}, deck});
        shell->arm = [](int, const char*, std::function<void()>) {};
        return *shell;
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Library library;
    std::shared_ptr<test::FakeTdJson> td = std::make_shared<test::FakeTdJson>();
    std::unique_ptr<TelegramSource> telegram;
    std::unique_ptr<Shell> shell;
    QStringList calls;
    bool spots = false;
};

// Which of the entries that may be empty are filled.
QStringList optional_present(const SettingsHooks& h) {
    QStringList out;
    if (h.open_telegram) out << QStringLiteral("open_telegram");
    if (h.telegram_sync) out << QStringLiteral("telegram_sync");
    if (h.telegram) out << QStringLiteral("telegram");
    if (h.terms) out << QStringLiteral("terms");
    if (h.open_source) out << QStringLiteral("open_source");
    if (h.check_update) out << QStringLiteral("check_update");
    return out;
}

TEST_F(ShellSettings, EmptyEntriesFollowTheProfile) {
    const auto check_update = [](std::function<void(const QString&)>) {};
    struct Case {
        const char* name;
        bool tester, telegram, sources, server;
        QStringList present;
    };
    const QStringList tg{QStringLiteral("open_telegram"), QStringLiteral("telegram_sync"), QStringLiteral("telegram")};
    const Case cases[] = {
        {"full", false, true, true, false, tg + QStringList{QStringLiteral("open_source")}},
        {"tester with a server", true, true, false, true,
         tg + QStringList{QStringLiteral("terms"), QStringLiteral("check_update")}},
        {"tester without a server", true, true, false, false, tg + QStringList{QStringLiteral("terms")}},
        {"store with a server", true, false, false, true, {QStringLiteral("check_update")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shell& s = make(c.tester, c.telegram);
        if (c.sources) s.add_source_entries([](const QString&) {});
        if (c.server) s.check_update = check_update;
        const SettingsHooks h = s.settings_hooks();
        EXPECT_EQ(optional_present(h), c.present);
        // The entries every profile has.
        EXPECT_TRUE(h.auto_ok);
        for (bool filled : {bool(h.update_hint), bool(h.nowplaying), bool(h.forget_spots), bool(h.has_spots),
                            bool(h.install_ocr), bool(h.ocr_missing), bool(h.calibrate), bool(h.heb_lib), bool(h.dups),
                            bool(h.rescan), bool(h.selfcheck), bool(h.bug), bool(h.privacy), bool(h.quit),
                            bool(h.hotkey_label), bool(h.set_hotkey), bool(h.hotkey_pause), bool(h.hotkey_conflict),
                            bool(h.set_hotkey_on), bool(h.dj_key_label), bool(h.set_dj_key), bool(h.set_dj_key_on),
                            bool(h.rb_status), bool(h.rb_reload), bool(h.sources_reload)})
            EXPECT_TRUE(filled);
        EXPECT_EQ(h.heb_lib, s.heb_lib.get());
        EXPECT_EQ(h.dups, s.dups.get());
    }
}

TEST_F(ShellSettings, SmallEntriesAnswerWithTheStateOfTheCall) {
    Shell& s = make(false, false);
    const SettingsHooks h = s.settings_hooks();
    EXPECT_EQ(h.hotkey_label(), QStringLiteral("Ctrl+Space"));
    EXPECT_EQ(h.dj_key_label(), QStringLiteral("Tab"));
    ASSERT_TRUE(h.set_hotkey(QStringLiteral("ctrl+alt+k")));
    EXPECT_EQ(h.hotkey_label(), QStringLiteral("Ctrl+Alt+K"));

    // No Rekordbox export: none and two zeros.
    EXPECT_EQ(h.rb_status(), RbStatus{});
    EXPECT_EQ(h.nowplaying(), nullptr);

    // Forgetting works while nothing is known, and tells so.
    test::LogCapture log;
    EXPECT_FALSE(h.has_spots());
    h.forget_spots();
    EXPECT_EQ(calls, QStringList{QStringLiteral("forget")});
    EXPECT_EQ(log.count(QStringLiteral("notify: חזרתי לזיהוי האוטומטי של הדקים.")), 1);
    spots = true;
    EXPECT_TRUE(h.has_spots());

    h.calibrate(2);
    h.update_hint();
    EXPECT_EQ(calls, (QStringList{QStringLiteral("forget"), QStringLiteral("calibrate 2"), QStringLiteral("update_hint")}));
}

TEST_F(ShellSettings, OpeningHidesTheSearchWindowWithoutFocusAndStartsOnTheFirstPage) {
    Shell& s = make(true, true);
    std::vector<int> pages;
    s.settings_window = [&](Settings& st, const SettingsHooks& h, int page) {
        EXPECT_EQ(&st, &settings);
        pages.push_back(page);
        // Hidden, without handing the focus back, before each window.
        EXPECT_EQ(calls, QStringList(qsizetype(pages.size()), QStringLiteral("hide_popup 0")));
        EXPECT_TRUE(h.terms);
    };
    s.open_settings();
    s.open_settings(3);
    EXPECT_EQ(pages, (std::vector<int>{0, 3}));
}

}  // namespace
