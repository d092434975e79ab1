// Pictures of the whole-library window's progress window and its question box, for a person to
// look at, written as PNG files into the folder given as the first argument. Not a test: it
// asserts nothing and runs only by hand (under X11 with QT_QPA_PLATFORM=xcb, or offscreen).
#include "hebrew/hebrew_library.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"

#include <QApplication>
#include <QDir>
#include <QProgressDialog>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <thread>

using namespace quarlo;

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("hebrew_shots");
    QDir().mkpath(out);
    install_sysutil(std::make_unique<test::FakeSysUtil>());
    Library library;
    library.db_path = out + QStringLiteral("/index.db");
    HebrewLibrary heb(library, [](const QString&) {});

    std::atomic<bool> release{false};
    heb._run(QStringLiteral("בודק 1,234 שירים עם עברית… (רק קורא, לא משנה כלום)"),
             [&](const hebtag::Progress& progress, const hebtag::Stop& stop) -> std::any {
                 progress(400, 1234);
                 while (!release && !stop()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
                 return {};
             },
             [](std::any, bool) {});
    QTest::qWait(300);
    heb.window->grab().save(out + QStringLiteral("/progress.png"));
    release = true;
    QTest::qWait(200);

    QTimer::singleShot(300, [&] {
        if (QWidget* box = QApplication::activeModalWidget()) {
            box->grab().save(out + QStringLiteral("/question.png"));
            box->close();
        }
    });
    hebrew_library::show_box(hebrew_library::TITLES.at(QStringLiteral("traktor")),
                             QStringLiteral("20 שירים ישתנו. דוגמאות (לפני ← אחרי):\n\n• זמר - שיר 0  ←  רמז - ריש 0\n• זמר - שיר 1  ←  רמז - ריש 1"),
                             QStringLiteral("רק התגים בקבצים משתנים (לא שמות הקבצים). Traktor יתעדכן כשהוא סגור (אני מעדכן לבד).\nנשמר גיבוי, ואפשר לבטל מהתפריט של האייקון."),
                             {{QStringLiteral("כן, לשנות 20 שירים"), QMessageBox::AcceptRole}, {QStringLiteral("ביטול"), QMessageBox::RejectRole}}, 1);
    std::printf("written to %s\n", qPrintable(out));
    return 0;
}
