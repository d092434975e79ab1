// The shell's part of the Telegram source: the list held only around a DJ session, the tray's
// sync entry and depth submenu, and the handling of a finished download.
#include "shell/shell.h"

#include "shell/download_wiring.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "library/library.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "support/temp_env.h"
#include "telegram/ports.h"
#include "search/search.h"
#include "telegram/consent_dialog.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_dialog.h"
#include "ui/search_popup.h"
#include "util/sqlite.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <QThread>
#include <gtest/gtest.h>

using namespace quarlo;
using test::fake_os;

namespace {

constexpr std::int64_t G1 = -1001000000001;

class ShellTelegram : public ::testing::Test {
protected:
    void SetUp() override {
        fake_os().running.clear();
        djsoft::set_current(djsoft::TRAKTOR);
        settings.set("tg_api_id", "12345");
        settings.set("tg_api_hash", "0123456789abcdef0123456789abcdef");
        telegram = std::make_unique<TelegramSource>(settings, [t = td] { return t; }, dir.filePath(QStringLiteral("data")));
        Shell::Deps deps{*QCoreApplication::instance(), settings, fake_os(), library, PopupPort{}, OcrPort{}, false,
                         dir.filePath(QStringLiteral("show_request")), false, {}, nullptr, telegram.get(), downloads()};
        shell = std::make_unique<Shell>(std::move(deps));
        shell->arm = [](int, const char*, std::function<void()>) {};
    }
    void TearDown() override {
        telegram::install_hebrew({});
        for (int i = 0; i < 500 && library.scanning; ++i) QThread::msleep(10);
        shell.reset();
        telegram.reset();
    }
    DownloadPort downloads() {
        return DownloadPort{[this](const QString& name) {
                                asked << name;
                                return answer;
                            },
                            [this](const QString& path, const std::pair<std::int64_t, std::int64_t>&) { taken_in << path; },
                            [this](const std::pair<std::int64_t, std::int64_t>&) { return bulk.has_value(); },
                            [this] { return bulk; },
                            [this](const QString& name) { counted << name; }};
    }
    void hebrew(bool needs, bool reversed) {
        telegram::install_hebrew({[this](const QString& path, bool traktor, const QString& name) -> std::optional<std::pair<QString, QString>> {
                                      inverted << path + QStringLiteral(" ") + name + (traktor ? QStringLiteral(" traktor") : QString());
                                      return std::nullopt;
                                  },
                                  [needs](const QString&) { return needs; }, [reversed](const QString&) { return reversed; }});
    }
    QString song(const QString& name) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write("not really audio");
        return path;
    }
    // A shell of the tester or the full profile whose search window records how it was hidden.
    void remake(bool tester) {
        PopupPort popup;
        popup.hide_popup = [this](bool restore_focus) { hides.push_back(restore_focus); };
        popup.hide = [this] { hides.push_back(true); };
        shell.reset();
        shell = std::make_unique<Shell>(Shell::Deps{*QCoreApplication::instance(), settings, fake_os(), library, popup, OcrPort{},
                                                    false, dir.filePath(QStringLiteral("show_request")), tester, {}, nullptr,
                                                    telegram.get(), downloads()});
        shell->arm = [](int, const char*, std::function<void()>) {};
    }
    // Runs `fn` on every tick for each window on screen while `call` runs, and gives the classes
    // of the windows that came up, in order.
    QStringList with_windows(const std::function<void(QDialog&)>& fn, const std::function<void()>& call) {
        QStringList seen;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                auto* d = qobject_cast<QDialog*>(w);
                if (!d || !d->isVisible()) continue;
                const QString name = QString::fromLatin1(d->metaObject()->className());
                if (!d->property("seen").toBool()) {
                    d->setProperty("seen", true);
                    seen << name;
                }
                fn(*d);
            }
        });
        tick.start(20);
        call();
        return seen;
    }
    QAction* action(const QString& text) {
        for (QAction* a : shell->menu.actions())
            if (a->text() == text) return a;
        return nullptr;
    }

    QTemporaryDir dir;
    Settings settings{dir.filePath(QStringLiteral("settings.json"))};
    Library library;
    std::shared_ptr<test::FakeTdJson> td = std::make_shared<test::FakeTdJson>();
    std::unique_ptr<TelegramSource> telegram;
    std::unique_ptr<Shell> shell;
    QStringList asked, taken_in, counted, inverted;
    bool answer = false;
    std::optional<bool> bulk;
    std::vector<bool> hides;
};

const QString CONNECT = QStringLiteral("טלגרם: חיבור ובחירת קבוצות…");
const QString TERMS = QStringLiteral("תנאי שימוש – טלגרם");

TEST_F(ShellTelegram, TheListIsLoadedAfterActivationAndLetGoAfterStandby) {
    telegram->sync_failed_shown = true;
    fake_os().running = {QStringLiteral("Traktor Pro 3.exe")};
    shell->watch();
    EXPECT_TRUE(shell->tg_load.isActive());
    EXPECT_EQ(shell->tg_load.interval(), 15000);
    EXPECT_FALSE(telegram->sync_failed_shown);
    EXPECT_TRUE(shell->tg_timer.isActive());
    EXPECT_EQ(shell->tg_timer.interval(), 600000);
    shell->load_telegram();
    for (int i = 0; i < 500 && !telegram->in_memory(); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_TRUE(telegram->in_memory());

    fake_os().running.clear();
    shell->watch();
    EXPECT_FALSE(shell->tg_load.isActive());
    EXPECT_TRUE(shell->tg_unload.isActive());
    EXPECT_EQ(shell->tg_unload.interval(), 60000);
    shell->tg_unload.stop();
    int forgotten = 0;
    shell->telegram_unloaded = [&forgotten] { ++forgotten; };
    telegram->downloading.insert({G1, 1});  // busy: tried again in 60 s
    shell->unload_telegram();
    EXPECT_TRUE(shell->tg_unload.isActive());
    EXPECT_TRUE(telegram->in_memory());
    EXPECT_EQ(forgotten, 0);
    telegram->downloading.erase({G1, 1});
    shell->tg_unload.stop();
    shell->unload_telegram();
    EXPECT_FALSE(telegram->in_memory());
    EXPECT_FALSE(shell->tg_unload.isActive());
    EXPECT_EQ(forgotten, 1);  // what was worked out from the list is let go too
}

TEST_F(ShellTelegram, TheDepthSubmenuShowsEachGroupsReachAndTheSyncEntryIsThere) {
    ASSERT_NE(action(QStringLiteral("סנכרן טלגרם עכשיו")), nullptr);
    ASSERT_NE(shell->depth_menu, nullptr);
    shell->build_depth_menu();
    ASSERT_EQ(shell->depth_menu->actions().size(), 1);
    EXPECT_EQ(shell->depth_menu->actions().front()->text(), QStringLiteral("אין קבוצות מחוברות"));
    EXPECT_FALSE(shell->depth_menu->actions().front()->isEnabled());

    telegram->set_chats({{G1, QStringLiteral("Big")}, {-7, QStringLiteral("Empty")}});
    {
        auto con = telegram->_db();
        sqlite::Transaction tx(*con);
        sqlite::Statement st(*con, QStringLiteral("INSERT INTO tg_files VALUES (?,?,?,'','',0,0,?)"));
        for (int i = 0; i < 12345; ++i) {
            st.bind_all(G1, std::int64_t(i), QStringLiteral("s.mp3"), 1700000000.0 + i);
            st.run();
        }
        tx.commit();
    }
    settings.set("tg_days_back_chat", Settings::Json{{"-7", 500}});
    shell->build_depth_menu();
    const auto subs = shell->depth_menu->actions();
    ASSERT_EQ(subs.size(), 2);
    const QString since = QDateTime::fromSecsSinceEpoch(1700000000).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"));
    EXPECT_EQ(subs[0]->text(), QStringLiteral("Big  ·  12,345 שירים מ-") + since);
    EXPECT_EQ(subs[1]->text(), QStringLiteral("Empty  ·  0 שירים מ-עוד לא נסרקה"));
    const auto choices = subs[0]->menu()->actions();
    ASSERT_EQ(choices.size(), 5);
    EXPECT_TRUE(choices[2]->isChecked());  // the default 1095 days: "3 שנים אחורה"
    for (QAction* a : subs[1]->menu()->actions()) EXPECT_FALSE(a->isChecked());  // 500 days is no choice
    choices[0]->trigger();
    EXPECT_EQ(telegram->depth(G1), 365);

    telegram->syncing = true;
    shell->build_depth_menu();
    EXPECT_EQ(shell->depth_menu->actions().back()->text(), QStringLiteral("⏳ סורק עכשיו…"));
    telegram->syncing = false;
}

TEST_F(ShellTelegram, TrayMenuEntriesStandAsTheTableOfEachProfileHasThem) {
    // The visible entries after an opening, "-" for a separator and "▸ " before a submenu.
    const auto texts = [](QMenu& m) {
        Q_EMIT m.aboutToShow();
        QStringList out;
        for (QAction* a : m.actions()) {
            if (!a->isVisible()) continue;
            out << (a->isSeparator() ? QStringLiteral("-") : a->menu() ? QStringLiteral("▸ ") + a->text() : a->text());
        }
        return out;
    };
    const QStringList head{QStringLiteral("פתח חיפוש   (Ctrl+Space או Tab)"),
                           QStringLiteral("⚙ הגדרות…"),
                           QStringLiteral("-"),
                           QStringLiteral("מיקום אוטומטי של הדקים ו-Preparation"),
                           QStringLiteral("▸ מיקום ידני (כשהאוטומטי כבוי)"),
                           QStringLiteral("הפוך כיוון (Shift+← = דק B)"),
                           QStringLiteral("▸ עברית ב-Traktor אחרי הורדה מטלגרם"),
                           QStringLiteral("▸ עברית בכל הספרייה"),
                           QStringLiteral("▸ 🧹 שירים כפולים"),
                           QStringLiteral("-"),
                           QStringLiteral("טלגרם: חיבור ובחירת קבוצות…")};
    const QStringList telegram_tail{QStringLiteral("סנכרן טלגרם עכשיו"), QStringLiteral("▸ טלגרם: כמה שנים לסרוק בכל קבוצה")};
    const QStringList tail{QStringLiteral("-"), QStringLiteral("החזר את חלון החיפוש למקום הרגיל"),
                           QStringLiteral("סרוק את המחשב מחדש"), QStringLiteral("יציאה")};

    // The full profile: entries 1 to 11 and 16 to 22.
    QAction full_settings(QStringLiteral("⚙ הגדרות…"));
    shell->add_settings_action(&full_settings);
    shell->add_source_entries([](const QString&) {});
    const QStringList sources{QStringLiteral("🔴 יוטיוב: חיבור…"), QStringLiteral("🟢 ספוטיפיי (הפלייליסטים שלך): חיבור…")};
    EXPECT_EQ(texts(shell->menu), head + telegram_tail + sources + tail);

    // The tester profile: entries 1 to 17 and 20 to 22.
    Shell::Deps deps{*QCoreApplication::instance(), settings, fake_os(), library, PopupPort{}, OcrPort{}, false,
                     dir.filePath(QStringLiteral("show_request")), true, {}, nullptr, telegram.get(), downloads()};
    Shell tester(std::move(deps));
    QAction tester_settings(QStringLiteral("⚙ הגדרות…"));
    tester.add_settings_action(&tester_settings);
    const QStringList tester_entries{QStringLiteral("תנאי שימוש – טלגרם"), QStringLiteral("🐞 שלח תקלה למפתח…"),
                                     QStringLiteral("פרטיות — מה נשלח ולאן"), QStringLiteral("-"),
                                     QStringLiteral("שלח למפתח דיווח טכני אחרי כל תקלוט (תקלות, בלי שם)")};
    EXPECT_EQ(texts(tester.menu), head + tester_entries + telegram_tail + tail);
}

TEST_F(ShellTelegram, TheHebrewAfterDownloadChoicesWriteTheSettingAndTickWhatItHolds) {
    ASSERT_NE(shell->heb_group, nullptr);
    auto* sub = qobject_cast<QMenu*>(shell->heb_group->parent());
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->layoutDirection(), Qt::RightToLeft);
    const auto ticked = [&] {
        QStringList out;
        for (QAction* a : shell->heb_group->actions())
            if (a->isChecked()) out << a->data().toString();
        return out;
    };
    QStringList rows;
    for (QAction* a : sub->actions()) rows << a->text() + QStringLiteral(" = ") + a->data().toString();
    EXPECT_EQ(rows, (QStringList{QStringLiteral("שאל אותי כל פעם = ask"), QStringLiteral("תמיד להפוך = always"),
                                 QStringLiteral("אף פעם לא להפוך = never")}));
    EXPECT_TRUE(ticked().isEmpty());  // nothing before the first opening

    struct Case {
        const char* stored;
        QStringList ticks;
    } cases[] = {{"ask", {QStringLiteral("ask")}},
                 {"never", {QStringLiteral("never")}},
                 {"sometimes", {}}};  // none of the three: nothing ticked
    for (const Case& c : cases) {
        settings.set("heb_invert", c.stored);
        Q_EMIT sub->aboutToShow();
        EXPECT_EQ(ticked(), c.ticks) << c.stored;
    }
    // Choosing writes the setting, and a second choice of the same keeps it ticked.
    for (int i = 0; i < 2; ++i) sub->actions().at(1)->trigger();
    EXPECT_EQ(settings.text("heb_invert"), QStringLiteral("always"));
    EXPECT_EQ(ticked(), QStringList{QStringLiteral("always")});
}

TEST_F(ShellTelegram, AFinishedDownloadHasItsHebrewSettledJoinsTheLibraryAndIsAnnounced) {
    test::LogCapture log;
    hebrew(true, false);
    const QString decided = song(QStringLiteral("decided.mp3"));
    telegram->heb_decided.insert(decided);
    shell->on_downloaded({G1, 1}, decided);
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_FALSE(telegram->heb_decided.contains(decided));
    EXPECT_EQ(counted, QStringList{QStringLiteral("telegram_download")});
    EXPECT_EQ(taken_in, QStringList{decided});
    EXPECT_EQ(log.count(QStringLiteral("notify: ירד מטלגרם ✔ decided.mp3")), 1);

    const QString asked_one = song(QStringLiteral("שיר.mp3"));
    answer = true;
    shell->on_downloaded({G1, 1}, asked_one);
    EXPECT_EQ(asked, QStringList{QStringLiteral("שיר.mp3")});
    EXPECT_EQ(inverted, QStringList{asked_one + QStringLiteral(" ") + asked_one + QStringLiteral(" traktor")});

    bulk = false;  // one answer for the bulk's song: no question
    shell->on_downloaded({G1, 1}, song(QStringLiteral("bulk.mp3")));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(inverted.size(), 1);
    bulk.reset();

    hebrew(true, true);  // reversed by this program already
    shell->on_downloaded({G1, 1}, song(QStringLiteral("done.mp3")));
    hebrew(false, false);  // nothing Hebrew
    shell->on_downloaded({G1, 1}, song(QStringLiteral("plain.mp3")));
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(taken_in.size(), 5);
}

TEST_F(ShellTelegram, AFailingStepIsLoggedAndTheLaterStepsStillRun) {
    telegram::install_hebrew({[](const QString&, bool, const QString&) -> std::optional<std::pair<QString, QString>> {
                                  throw std::runtime_error("tags");
                              },
                              [](const QString&) { return true; }, {}});
    answer = true;
    test::LogCapture log;
    shell->on_downloaded({G1, 1}, dir.filePath(QStringLiteral("missing.mp3")));
    EXPECT_EQ(log.count(QStringLiteral("hebrew tags"), QStringLiteral("ERROR")), 1);
    EXPECT_EQ(taken_in.size(), 1);
    EXPECT_EQ(log.count(QStringLiteral("notify: ירד מטלגרם ✔ missing.mp3")), 1);
}

// The whole road on a scripted account, wired as the program wires it: its posts are listed in
// the search window after the local songs; Enter on one downloads it into the folder, the shell
// adds it to the library, and the window lists the new file first and selects it.
TEST_F(ShellTelegram, EnterOnATelegramRowDownloadsItAndTheWindowSelectsTheNewFile) {
    td->set_logged_in(true);
    td->add_chat(G1, QStringLiteral("Group"));
    test::FakeTdJson::Post p;
    p.id = 5;
    p.date = double(QDateTime::currentSecsSinceEpoch()) - 3600;
    p.file_name = QStringLiteral("Midnight Rain.mp3");
    p.bytes = QByteArray(4096, 'm');
    td->post(G1, p);
    telegram->set_chats({{G1, QStringLiteral("Group")}});
    const QString folder = dir.filePath(QStringLiteral("downloads"));
    QDir().mkpath(folder);
    settings.set("tg_download_dir", folder.toStdString());
    telegram->sync(false);
    for (int i = 0; i < 2000 && (telegram->syncing || telegram->tracks()->empty()); ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(telegram->tracks()->size(), 1u);

    TelegramSource* tg = telegram.get();
    Searcher searcher(library, [tg] { return tg->tracks(); });
    SearchPopup popup(library, searcher, settings, shell::telegram_port(*tg));
    shell.reset();
    shell = std::make_unique<Shell>(Shell::Deps{*QCoreApplication::instance(), settings, fake_os(), library,
                                                PopupPort{}, OcrPort{}, false, dir.filePath(QStringLiteral("show_request")),
                                                false, {}, nullptr, tg,
                                                shell::download_port(popup, [this](const QString& n) { counted << n; })});
    shell->arm = [](int, const char*, std::function<void()>) {};
    shell::connect_downloads(*tg, popup, *shell);
    popup.show();
    popup.edit->setText(QStringLiteral("midnight"));
    popup.run_search();
    ASSERT_EQ(popup.results.size(), 1u);
    const TrackPtr row = popup.results.front();
    EXPECT_EQ(row->source, QStringLiteral("telegram"));
    EXPECT_EQ(row->tg_post().group, QStringLiteral("Group"));

    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(popup.edit, &enter);
    EXPECT_TRUE(tg->downloading.contains({G1, 5}));
    EXPECT_EQ(popup.status->text(), QStringLiteral("מוריד מטלגרם: ") + row->display + QStringLiteral("…"));
    const QString landed = QDir(folder).filePath(QStringLiteral("Midnight Rain.mp3"));
    for (int i = 0; i < 2000 && popup._just_downloaded != landed; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(popup._just_downloaded, landed);
    EXPECT_EQ(counted, QStringList{QStringLiteral("telegram_download")});
    bool joined = false;
    for (const TrackPtr& t : *library.tracks()) joined = joined || t->path == landed;
    EXPECT_TRUE(joined);
    ASSERT_FALSE(popup.results.empty());
    const TrackPtr first = popup.results.front();
    EXPECT_EQ(first->source, QStringLiteral("local"));
    EXPECT_EQ(first->path, landed);
    EXPECT_EQ(popup.reasons->get(first.get()), QStringLiteral("✅ ירד עכשיו"));
    EXPECT_EQ(popup.selected_track(), first);
    EXPECT_EQ(popup.status->text(), QStringLiteral("ירד ✔  עכשיו Shift+חץ לדק"));
}

TEST_F(ShellTelegram, InTheTesterProfileTheTermsComeFirstAndARefusalOpensNoWindow) {
    remake(true);
    ASSERT_NE(action(CONNECT), nullptr);
    ASSERT_NE(action(TERMS), nullptr);
    const auto refuse = [](QDialog& d) {
        if (qobject_cast<TermsDialog*>(&d)) d.reject();
        if (qobject_cast<TelegramDialog*>(&d)) d.reject();
    };
    EXPECT_EQ(with_windows(refuse, [&] { action(CONNECT)->trigger(); }), QStringList{QStringLiteral("quarlo::TermsDialog")});
    EXPECT_EQ(hides, std::vector<bool>{false});
    EXPECT_TRUE(settings.value("tg_terms").is_null());

    const auto agree = [](QDialog& d) {
        if (auto* t = qobject_cast<TermsDialog*>(&d)) {
            t->check->setChecked(true);
            t->ok->click();
        }
        if (qobject_cast<TelegramDialog*>(&d)) d.reject();
    };
    EXPECT_EQ(with_windows(agree, [&] { action(CONNECT)->trigger(); }),
              (QStringList{QStringLiteral("quarlo::TermsDialog"), QStringLiteral("quarlo::TelegramDialog")}));
    // Accepted once: the window opens straight away from now on.
    EXPECT_EQ(with_windows(agree, [&] { action(CONNECT)->trigger(); }), QStringList{QStringLiteral("quarlo::TelegramDialog")});
    EXPECT_EQ(hides, (std::vector<bool>{false, false, false}));

    // The terms to read again: the form without agreement, and the search window left alone.
    bool read_only = false;
    EXPECT_EQ(with_windows(
                  [&read_only](QDialog& d) {
                      if (auto* t = qobject_cast<TermsDialog*>(&d)) {
                          read_only = t->check == nullptr;
                          d.accept();
                      }
                  },
                  [&] { action(TERMS)->trigger(); }),
              QStringList{QStringLiteral("quarlo::TermsDialog")});
    EXPECT_TRUE(read_only);
    EXPECT_EQ(hides.size(), 3u);
}

TEST_F(ShellTelegram, TheFullProfileConnectsFromTheTrayWithoutTermsAndStartsIndexingTheChosenGroups) {
    remake(false);
    EXPECT_EQ(action(TERMS), nullptr);
    td->add_chat(G1, QStringLiteral("One"));
    td->add_chat(-1001000000002, QStringLiteral("Two"));
    bool scanned = false;
    const QStringList seen = with_windows(
        [&](QDialog& d) {
            auto* w = qobject_cast<TelegramDialog*>(&d);
            if (!w || w->busy()) return;
            if (w->step == QLatin1String("send_code") && !w->_qr_timer) w->qr_btn->click();
            if (w->step == QLatin1String("qr") && w->_qr_future && !scanned) {
                scanned = true;
                td->scan_qr();
            }
            if (w->step == QLatin1String("group") && w->groups->count() == 2) {
                w->groups->item(1)->setCheckState(Qt::Checked);
                w->btn->click();
            }
        },
        [&] { action(CONNECT)->trigger(); });
    EXPECT_EQ(seen, QStringList{QStringLiteral("quarlo::TelegramDialog")});
    EXPECT_EQ(hides, std::vector<bool>{false});
    EXPECT_TRUE(scanned);
    EXPECT_EQ(telegram->chats(), (TelegramSource::Groups{{-1001000000002, QStringLiteral("Two")}}));
    EXPECT_EQ(settings.text("tg_login"), QStringLiteral("own"));
    for (int i = 0; i < 2000 && td->requests(QStringLiteral("searchChatMessages")) == 0; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_GT(td->requests(QStringLiteral("searchChatMessages")), 0);
    for (int i = 0; i < 6000 && telegram->syncing; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    EXPECT_FALSE(telegram->syncing);
}

}  // namespace
