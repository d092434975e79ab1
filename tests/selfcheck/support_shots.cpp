// The fault report and the self-check windows, for a person to look at (run by hand under an X
// server): support_shots <folder>. Writes bug.png and selfcheck.png; each window stays up 3 s so
// the whole screen can be taken too.
#include "core/settings.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "support/bug_dialog.h"
#include "support/selfcheck.h"

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>

using namespace quarlo;
using namespace quarlo::selfcheck;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    install_sysutil(make_platform_sysutil());
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTemporaryDir dir;
    Settings settings(dir.path() + "/settings.json");
    Library library;

    SelfCheck check(settings, library, nullptr, nullptr, nullptr);
    check.run_no = 1;
    check.show_rows(1,
                    {{OK, "תוכנת התקלוט", "Traktor פתוחה"},
                     {OK, "דק A", "נמצא"},
                     {BAD, "דק B", "לא נמצא על המסך של Traktor"},
                     {WARN, "Preparation", "לא מוצג עכשיו על המסך. צריך אותו רק בשביל Shift+↑."},
                     {OK, "ספרייה", "12,408 שירים"},
                     {OK, "אינטרנט", "מחובר"},
                     {BAD, "השרת של DJ Sorvane", "לא עונה (offline). אולי אנטי-וירוס או הרשת חוסמים."}},
                    "DJ Sorvane 1.0.0 · Linux 6.1.0 · Traktor 3.11.1 · 1920x1080 @ 1.25");
    check.move(60, 60);
    check.show();
    QTest::qWait(500);
    check.grab().save(out + "/selfcheck.png");
    QTest::qWait(3000);

    // The report takes its picture of the screen with the self-check still on it.
    BugDialog bug(settings, "בדיקה עצמית:\n✗ דק B: לא נמצא על המסך של Traktor");
    bug.move(700, 60);
    bug.show();
    QTest::qWait(500);
    bug.grab().save(out + "/bug.png");
    QTest::qWait(3000);
    return 0;
}
