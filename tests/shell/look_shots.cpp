// Pictures of every window, menu, question and notice with the program's look, for a person to
// look at: look_shots <folder>. Run by hand under an X server with a window manager (and a tray
// for the notice), at QT_SCALE_FACTOR=1 and 1.25. Not a test: it asserts nothing.
#include "shell/shell.h"
#include "shell/window_look.h"

#include "brand/help_dialog.h"
#include "brand/privacy_dialog.h"
#include "core/djsoft.h"
#include "core/settings.h"
#include "duplicates/dup_dialog.h"
#include "duplicates/duplicates.h"
#include "library/library.h"
#include "online/sources_dialog.h"
#include "online/spotify.h"
#include "os/sysutil.h"
#include "settings_window/hooks_recorder.h"
#include "support/bug_dialog.h"
#include "support/fake_sysutil.h"
#include "support/fake_tdjson.h"
#include "support/selfcheck.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_dialog.h"
#include "telegram/consent_dialog.h"
#include "ui/formats.h"
#include "ui/popup_fixture.h"

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <cstdio>

using namespace quarlo;

namespace {

QString out_dir;

QString u8(const char* s) { return QString::fromUtf8(s); }

void save(QWidget* w, const QString& name) {
    QApplication::processEvents();
    QTest::qWait(150);
    const QString path = out_dir + QLatin1Char('/') + name + QStringLiteral(".png");
    w->grab().save(path);
    std::printf("%s\n", qUtf8Printable(path));
}

void shot_window(QWidget* w, const QString& name) {
    w->move(40, 40);
    w->show();
    save(w, name);
    w->hide();
}

void shot_menu(QMenu& menu, const QString& name) {
    menu.popup(QPoint(300, 120));
    save(&menu, name);
    int i = 0;
    std::vector<QMenu*> subs;
    for (QAction* a : menu.actions())
        if (a->menu() && a->isVisible()) subs.push_back(a->menu());
    menu.hide();
    for (QMenu* sub : subs) shot_menu(*sub, name + QStringLiteral("_sub%1").arg(++i));
}

// The next modal box, pictured and closed once it shows.
void shot_next_modal(const QString& name) {
    QTimer::singleShot(400, [name] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            save(w, name);
            w->close();
        }
    });
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    window_look::install(app);
    out_dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("look_shots");
    QDir().mkpath(out_dir);
    install_sysutil(std::make_unique<test::FakeSysUtil>());
    QTemporaryDir dir;
    Settings settings(dir.filePath(QStringLiteral("settings.json")));
    Library library;
    djsoft::set_current(djsoft::TRAKTOR);

    // The tray menu, its submenus, and the ready notice.
    PopupPort port{[] {}, [] {}, [] {}, [] { return false; }, [] { return false; }, [] {}, [] {}, [] {},
                   [](const QString&) {}};
    OcrPort ocr{[] { return std::optional<bool>(true); }, [] { return QString(); }, [] {}};
    Shell shell(Shell::Deps{app, settings, test::fake_os(), library, port, ocr, false,
                            dir.filePath(QStringLiteral("show_request")), true, [] {}, nullptr});
    shot_menu(shell.menu, QStringLiteral("tray_menu"));
    shell.tray.show();
    shell.notify(u8("DJ Sorvane מוכן — Ctrl+Space או Tab לחיפוש."));
    QTest::qWait(600);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowType() == Qt::ToolTip) save(w, QStringLiteral("ready_notice"));

    // The search window with a 128 kbps song, its row menu, the delete question and a tooltip.
    {
        test::PopupWorld world;
        world.set_songs({{QStringLiteral("/home/dj/Music/Low Song.mp3"), QStringLiteral("Low Song"), QStringLiteral("DJ Low"), 124,
                          QStringLiteral("Am"), 128, 48'000},
                         {QStringLiteral("/home/dj/Music/שירים/שיר קיץ.mp3"), u8("שיר קיץ"), u8("עומר אדם"), 128,
                          QStringLiteral("Em"), 320, 9'000'000},
                         {QStringLiteral("/home/dj/Music/Song Two.mp3"), QStringLiteral("Song Two"), QStringLiteral("Beta"), 126,
                          QStringLiteral("C"), 192, 7'400'000}});
        SearchPopup& p = world.make_popup();
        p.show_popup();
        p.edit->setText(QStringLiteral("song"));
        p.run_search();
        save(&p, QStringLiteral("search"));
        p.run_menu = [](QMenu& menu, const QPoint& at) -> QAction* {
            menu.popup(at);
            save(&menu, QStringLiteral("row_menu"));
            menu.hide();
            return nullptr;
        };
        p.table->selectRow(0);
        p.on_context_menu(p.table->visualRect(p.table->model()->index(0, 0)).center());
        p.run_box = [](QMessageBox& box) -> QAbstractButton* {
            box.show();
            save(&box, QStringLiteral("delete_question"));
            box.hide();
            return nullptr;
        };
        p.ask_delete({world.library->tracks()->front()});
        QToolTip::showText(p.mapToGlobal(QPoint(200, 200)), p.table->model()->index(0, 4).data(Qt::ToolTipRole).toString(), &p);
        QTest::qWait(300);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->windowType() == Qt::ToolTip) save(w, QStringLiteral("tooltip_quality"));
        QToolTip::hideText();
        p.hide();
    }

    // The smallest window there is, with Telegram, every song marked by Ctrl+A and a name typed.
    {
        test::PopupWorld world;
        world.set_songs(test::numbered_songs(QStringLiteral("Kalani"), 12));
        SearchPopup& p = world.make_popup(1);
        p.show_popup();
        p.resize(ui::MIN_SIZE);
        p.edit->setText(QStringLiteral("kalani"));
        p.run_search();
        QTest::qWait(300);  // the results and the status they bring
        QTest::keyClick(p.edit, Qt::Key_A, Qt::ControlModifier);
        save(&p, QStringLiteral("search_smallest_marked"));
        p.hide();
    }

    // Every settings page (the performance panel among them).
    {
        test::HooksRecorder rec;
        SettingsDialog d(settings, rec.hooks(true, true), 0);
        d.move(40, 40);
        d.show();
        for (int i = 0; i < int(d.pages.size()); ++i) {
            d._show(i);
            save(&d, QStringLiteral("settings_%1").arg(i));
        }
        d.hide();
    }

    HelpDialog help;
    shot_window(&help, QStringLiteral("help"));
    PrivacyDialog privacy;
    shot_window(&privacy, QStringLiteral("privacy"));
    TermsDialog terms(true);
    shot_window(&terms, QStringLiteral("telegram_terms"));
    {
        auto td = std::make_shared<test::FakeTdJson>();
        TelegramSource tg(settings, [td] { return td; }, dir.filePath(QStringLiteral("tg")));
        TelegramDialog connect(tg, settings);
        shot_window(&connect, QStringLiteral("telegram_connection"));
    }
    YouTubeDialog yt(nullptr, settings);
    shot_window(&yt, QStringLiteral("youtube"));
    SpotifySource spotify(&settings);
    SpotifyDialog sp(&spotify, settings);
    shot_window(&sp, QStringLiteral("spotify"));

    {
        library.db_path = dir.filePath(QStringLiteral("index.db"));
        DuplicatesDialog dups(library);
        dups.move(40, 40);
        dups.show();
        for (int i = 0; i < 100 && !dups.stop_btn->isHidden(); ++i) QTest::qWait(20);
        auto copy = [](const char* path, std::int64_t size, const char* fmt, bool move) {
            return std::make_shared<duplicates::Copy>(
                duplicates::Copy{.path = u8(path), .size = size, .fmt = QString::fromLatin1(fmt), .move = move});
        };
        dups._on_found(std::vector<duplicates::GroupPtr>{std::make_shared<duplicates::Group>(duplicates::Group{
            "exact", u8("Omer Adam - שיר של יום"),
            {copy("/home/dj/Music/House/Omer Adam - שיר של יום.mp3", 8412345, "MP3 320", false),
             copy("/home/dj/Downloads/Omer Adam - שיר של יום (1).mp3", 8412345, "MP3 320", true)}})});
        save(&dups, QStringLiteral("duplicates"));
        // The window's own question, with the review folder it names, pictured and declined.
        const dup_dialog::Ask asking = dup_dialog::ask();
        dup_dialog::ask() = [asking](QWidget* parent, const QString& title, const QString& text, const QString& yes) {
            shot_next_modal(QStringLiteral("duplicates_move_question"));
            return asking(parent, title, text, yes);
        };
        dups.do_move();
        dup_dialog::ask() = asking;
        dups.hide();
    }

    {
        SelfCheck check(settings, library, nullptr, nullptr, nullptr);
        check.run_no = 1;
        check.show_rows(1,
                        {{selfcheck::OK, u8("תוכנת התקלוט"), u8("Traktor פתוחה")},
                         {selfcheck::BAD, u8("דק B"), u8("לא נמצא על המסך של Traktor")},
                         {selfcheck::WARN, QStringLiteral("Preparation"), u8("לא מוצג עכשיו על המסך. צריך אותו רק בשביל Shift+↑.")},
                         {selfcheck::OK, u8("ספרייה"), u8("12,408 שירים")}},
                        QStringLiteral("DJ Sorvane 1.0.0 · Linux 6.1.0 · Traktor 3.11.1 · 1920x1080 @ 1.25"));
        shot_window(&check, QStringLiteral("selfcheck"));
    }
    BugDialog bug(settings, u8("בדיקה עצמית:\n✗ דק B: לא נמצא על המסך של Traktor\nלחצתי Shift+← ושום דבר"));
    shot_window(&bug, QStringLiteral("fault_report"));
    return 0;
}
