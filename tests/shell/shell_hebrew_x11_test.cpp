// The tray's whole-library Hebrew submenu on a real X server: the shell's own menu, the real
// progress windows and question boxes, clicked as the DJ clicks them, over real tagged songs of
// the library and a Traktor collection that follows while Traktor is closed.
#include "shell/shell.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "hebrew/hebrew_library.h"
#include "hebrew/names.h"
#include "hebrew/nml_patch.h"
#include "hebrew/registry.h"
#include "hebrew/store.h"
#include "hebrew/nml_fixture.h"
#include "library/library.h"
#include "library/services.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <set>

namespace quarlo {
namespace {

using namespace test::audio;

constexpr int SONGS = 40;

// Notes each progress window's range as the run sets it. Looking from the test's loop alone
// misses a run whose reports and end are all handled between two looks.
class RangeWatch : public QObject {
public:
    explicit RangeWatch(std::map<QString, int>& maximum) : maximum_(maximum) {}
    bool eventFilter(QObject* o, QEvent* e) override {
        auto* w = e->type() == QEvent::Show ? qobject_cast<QProgressDialog*>(o) : nullptr;
        QProgressBar* bar = w ? w->findChild<QProgressBar*>() : nullptr;
        if (bar && !w->property("range_watched").toBool()) {
            w->setProperty("range_watched", true);
            QObject::connect(bar, &QProgressBar::valueChanged, w, [this, w] { maximum_[w->labelText()] = w->maximum(); });
        }
        return false;
    }

private:
    std::map<QString, int>& maximum_;
};

class TrayHebrew : public test::HebrewTest {
protected:
    void SetUp() override {
        HebrewTest::SetUp();
        test::drives().reset();
        test::fake_os().running.clear();
        djsoft::set_current(djsoft::TRAKTOR);
        c = test::drives().add_drive(QStringLiteral("C:"));
        ASSERT_TRUE(QDir().mkpath(c + QStringLiteral("Music")));
        docs = dir.path() + QStringLiteral("/Documents");
        test::drives().set_documents(docs);
        library::install_telegram_tracks({});
        hebtag::install_registry();
        settings = std::make_unique<Settings>(dir.path() + QStringLiteral("/settings.json"));
        lib = std::make_unique<Library>();
        lib->db_path = dir.path() + QStringLiteral("/index.db");

        // Songs tagged in normal Hebrew order, as the library has them, and Traktor's collection.
        QByteArray nml = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\r\n<NML VERSION=\"19\"><COLLECTION>\r\n";
        for (int i = 0; i < SONGS; ++i) {
            const QString p = c + QStringLiteral("Music/song %1.mp3").arg(i);
            write_mp3(p);
            tag_id3(p, {{QStringLiteral("TIT2"), {QStringLiteral("שיר %1").arg(i)}}, {QStringLiteral("TPE1"), {QStringLiteral("זמר")}}}, 3);
            paths << p;
            nml += "<ENTRY TITLE=\"song " + QByteArray::number(i) + "\" ARTIST=\"someone\"><LOCATION DIR=\"/:Music/:\" FILE=\"song " +
                   QByteArray::number(i) + ".mp3\" VOLUME=\"C:\"></LOCATION></ENTRY>\r\n";
        }
        nml += "</COLLECTION></NML>\r\n";
        lib->add_files(paths);
        ASSERT_TRUE(QDir().mkpath(QFileInfo(collection()).absolutePath()));
        test::write_bytes(collection(), nml);

        PopupPort popup;
        popup.visible = [] { return true; };
        popup.show_message = [this](const QString& t) { told << t; };
        Shell::Deps deps{*QCoreApplication::instance(), *settings, test::fake_os(), *lib, popup, OcrPort{}};
        shell = std::make_unique<Shell>(std::move(deps));
        shell->arm = [](int, const char*, std::function<void()>) {};
        shell->show_tray();
        qApp->installEventFilter(&range_watch);
    }
    void TearDown() override {
        qApp->removeEventFilter(&range_watch);
        if (shell) wait([this] { return !shell->heb_lib->busy; }, 30000);
        QThread::msleep(50);
        QCoreApplication::processEvents();
        shell.reset();
        lib.reset();
        library::install_reversed_tags(nullptr);
        test::drives().reset();
        HebrewTest::TearDown();
    }

    QString collection() const { return docs + QStringLiteral("/Native Instruments/Traktor 3.11.0/collection.nml"); }

    // Runs the event loop, noting every progress window's range, until `cond`.
    bool wait(const std::function<bool()>& cond, int ms = 60000) {
        QElapsedTimer t;
        t.start();
        while (!cond()) {
            if (t.elapsed() > ms) return false;
            note_progress();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            QThread::msleep(5);
        }
        return true;
    }
    void note_progress() {
        if (!shell || !shell->heb_lib->window) return;
        QProgressDialog* w = shell->heb_lib->window;
        if (!w->isVisible()) return;
        if (w->windowHandle() && w->windowHandle()->isExposed()) shot(QStringLiteral("progress"));
    }

    // Opens the tray menu and its Hebrew submenu as the mouse does, then clicks `entry` there.
    void choose(const QString& entry) {
        QMenu& menu = shell->menu;
        menu.popup(QPoint(900, 200));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&menu));
        QAction* sub_action = nullptr;
        for (QAction* a : menu.actions())
            if (a->menu() && a->text() == QStringLiteral("עברית בכל הספרייה")) sub_action = a;
        ASSERT_NE(sub_action, nullptr);
        QTest::mouseMove(&menu, menu.actionGeometry(sub_action).center());
        QTest::mouseClick(&menu, Qt::LeftButton, {}, menu.actionGeometry(sub_action).center());
        QMenu* sub = sub_action->menu();
        ASSERT_TRUE(wait([sub] { return sub->isVisible(); }, 5000)) << "the submenu did not open";
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sub));
        QAction* target = nullptr;
        for (QAction* a : sub->actions())
            if (a->isVisible() && a->text() == entry) target = a;
        QStringList seen;
        for (QAction* a : sub->actions())
            if (a->isVisible()) seen << a->text();
        ASSERT_NE(target, nullptr) << "no entry " << entry.toStdString() << " among " << seen.join(" | ").toStdString();
        shot(entry.startsWith(QStringLiteral("↶")) ? QStringLiteral("undo entry") : QStringLiteral("menu"));
        QTest::mouseMove(sub, sub->actionGeometry(target).center());
        QTest::mouseClick(sub, Qt::LeftButton, {}, sub->actionGeometry(target).center());
    }

    // The next question box gets `button` clicked. Boxes run their own event loop, so a timer
    // watches for the box from inside it; `asked` gets the box's text.
    void answer_next(const QString& button) {
        auto* timer = new QTimer(shell.get());
        timer->setInterval(20);
        QObject::connect(timer, &QTimer::timeout, timer, [this, timer, button] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible() || !box->windowHandle() || !box->windowHandle()->isExposed()) return;
            timer->stop();
            timer->deleteLater();
            shot(QStringLiteral("question"));
            asked << box->text();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == button) {
                    QTest::mouseClick(b, Qt::LeftButton);
                    return;
                }
            ADD_FAILURE() << "no button " << button.toStdString();
            box->reject();
        });
        timer->start();
    }

    // With QUARLO_SHOT_DIR set, the screen at each step, for a person to look at.
    void shot(const QString& what) {
        const QString folder = qEnvironmentVariable("QUARLO_SHOT_DIR");
        if (folder.isEmpty() || shots.count(what)) return;
        shots.insert(what);
        QGuiApplication::primaryScreen()->grabWindow(0).save(QStringLiteral("%1/%2 %3.png").arg(folder).arg(shots.size()).arg(what));
    }

    QString title(int i) const { return hebtag::_read(paths[i]).title; }
    QByteArray nml() const { return bytes(collection()); }
    bool told_has(const QString& s) const {
        for (const QString& t : told)
            if (t.contains(s)) return true;
        return false;
    }

    QString c, docs;
    QStringList paths;
    std::unique_ptr<Settings> settings;
    std::unique_ptr<Library> lib;
    std::unique_ptr<Shell> shell;
    QStringList told;
    QStringList asked;  // the texts of the question boxes, in order
    std::map<QString, int> maximum;  // the range each progress window was given, by its label
    RangeWatch range_watch{maximum};
    std::set<QString> shots;
};

TEST_F(TrayHebrew, BothDirectionsWithProgressStopAndUndo) {
    const QString to_traktor = hebrew_library::title_of(QStringLiteral("traktor")) + QStringLiteral("…");
    const QString to_normal = hebrew_library::title_of(QStringLiteral("normal")) + QStringLiteral("…");
    const QByteArray nml_before = nml();
    const QString check_label = QStringLiteral("בודק %1 שירים עם עברית… (רק קורא, לא משנה כלום)").arg(SONGS);
    const QString change_label = QStringLiteral("משנה %1 שירים…").arg(SONGS);

    // Stop pressed on the check's progress window: nothing is asked and nothing changes.
    choose(to_traktor);
    // Pressed before the loop runs again, so before the check's result is taken.
    ASSERT_FALSE(shell->heb_lib->window.isNull());
    EXPECT_EQ(shell->heb_lib->window->labelText(), check_label);
    QPushButton* stop = shell->heb_lib->window->findChild<QPushButton*>();
    ASSERT_NE(stop, nullptr);
    EXPECT_EQ(stop->text(), QStringLiteral("עצור"));
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(wait([this] { return told_has(QStringLiteral("עצרתי")); }));
    EXPECT_EQ(told.last(), QStringLiteral("עצרתי. לא שיניתי כלום."));
    EXPECT_EQ(title(0), QStringLiteral("שיר 0"));
    EXPECT_EQ(nml(), nml_before);

    // For Traktor: the question, the change behind its progress window, the collection follows.
    answer_next(QStringLiteral("כן, לשנות %1 שירים").arg(SONGS));
    choose(to_traktor);
    ASSERT_TRUE(wait([this] { return told_has(QStringLiteral("התאמתי ל-Traktor")); }));
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].startsWith(QStringLiteral("%1 שירים ישתנו.").arg(SONGS))) << asked[0].toStdString();
    EXPECT_EQ(told.last(), QStringLiteral("התאמתי ל-Traktor %1 שירים ✔ עודכן גם ב-Traktor (%1).").arg(SONGS));
    // The bar starts at 100 steps: its range of 40 came from the run's own progress report.
    EXPECT_EQ(maximum[change_label], SONGS);
    for (int i = 0; i < SONGS; ++i) ASSERT_EQ(title(i), QStringLiteral("ריש %1").arg(i));
    const QByteArray nml_traktor = nml();
    EXPECT_TRUE(nml_traktor.contains(QStringLiteral("TITLE=\"ריש 7\" ARTIST=\"רמז\"").toUtf8())) << nml_traktor.left(600).constData();
    EXPECT_FALSE(QDir(hebtag::_collection_backup_dir()).entryList({QStringLiteral("*.nml")}, QDir::Files).isEmpty());
    EXPECT_EQ(hebtag::pending_count(), 0);

    // Back to normal Hebrew: the tags only; Traktor's collection is left as it is.
    told.clear();
    answer_next(QStringLiteral("כן, לשנות %1 שירים").arg(SONGS));
    choose(to_normal);
    ASSERT_TRUE(wait([this] { return told_has(QStringLiteral("החזרתי לעברית רגילה")); }));
    for (int i = 0; i < SONGS; ++i) ASSERT_EQ(title(i), QStringLiteral("שיר %1").arg(i));
    EXPECT_EQ(nml(), nml_traktor);

    // Undo, run by run, from the submenu's undo entry.
    told.clear();
    answer_next(QStringLiteral("כן, לבטל"));
    choose(QStringLiteral("↶ בטל: החזרת עברית רגילה לכל הספרייה"));
    ASSERT_TRUE(wait([this] { return told_has(QStringLiteral("ביטלתי")); }));
    ASSERT_EQ(asked.size(), 3);
    EXPECT_EQ(asked[2], QStringLiteral("להחזיר את כל השירים בדיוק למה שהיה לפני השינוי האחרון?"));
    for (int i = 0; i < SONGS; ++i) ASSERT_EQ(title(i), QStringLiteral("ריש %1").arg(i));

    told.clear();
    answer_next(QStringLiteral("כן, לבטל"));
    choose(QStringLiteral("↶ בטל: התאמה ל-Traktor של כל הספרייה"));
    ASSERT_TRUE(wait([this] { return told_has(QStringLiteral("ביטלתי")); }));
    EXPECT_EQ(told.last(), QStringLiteral("ביטלתי ✔ %1 שירים חזרו למה שהיה. עודכן גם ב-Traktor (%1).").arg(SONGS));
    for (int i = 0; i < SONGS; ++i) ASSERT_EQ(title(i), QStringLiteral("שיר %1").arg(i));
    EXPECT_TRUE(nml().contains(QStringLiteral("TITLE=\"שיר 7\" ARTIST=\"זמר\"").toUtf8()));
}

}  // namespace
}  // namespace quarlo
