// The tray's duplicate-song entries: open the window, count what waits in the review folders,
// open them, put everything back, or send the run folders to the trash.
#include "duplicates/dup_dialog.h"

#include "library/library.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "text/counts.h"
#include "util/log.h"

namespace quarlo {
namespace {

QString files(std::int64_t n) { return counts::of(n, QStringLiteral("קובץ אחד"), QStringLiteral("קבצים")); }
const QString BUSY = QStringLiteral("העברה של שירים כפולים עדיין רצה — נסה שוב כשתסתיים.");
}

DuplicatesMenu::DuplicatesMenu(Library& library, DuplicatesDialog::Notify notify, const Settings* settings)
    : library(library), notify(std::move(notify)), settings(settings) {}

void DuplicatesMenu::search() {
    DuplicatesDialog dlg(library, notify, settings);
    dlg.show();
    dlg.raise();
    sysutil().activate_widget(dlg);
    dlg.exec();
}

std::pair<std::int64_t, std::int64_t> DuplicatesMenu::waiting() const {
    std::int64_t files = 0, bytes = 0;
    for (const duplicates::Run& r : duplicates::runs()) {
        files += r.files;
        bytes += r.bytes;
    }
    return {files, bytes};
}

void DuplicatesMenu::open_folder() {
    for (const QString& root : duplicates::review_roots()) dup_dialog::open_url()(QUrl::fromLocalFile(root));
}

bool DuplicatesMenu::_ask(const QString& title, const QString& text, const QString& yes) {
    return dup_dialog::ask()(nullptr, title, text, yes);
}

void DuplicatesMenu::undo_all() {
    if (dup_dialog::moving()) return notify(BUSY);
    const auto [n, size] = waiting();
    if (n == 0) return;
    if (!_ask(QStringLiteral("להחזיר למקום?"),
              QStringLiteral("להחזיר %1 (%2) מתיקיית הבדיקה למקום המקורי שלהם?").arg(files(n), dup_dialog::gb(size)),
              QStringLiteral("↶ החזר הכל")))
        return;
    QStringList restored;
    int clashes = 0, other = 0;
    for (const duplicates::Run& r : duplicates::runs()) {
        try {
            const duplicates::UndoResult u = duplicates::undo(r.dir);
            restored << u.restored;
            clashes += u.clashes;
            other += int(u.failed.size()) - u.clashes;
        } catch (const std::exception&) {
            // One unreadable run folder must not keep the songs already put back out of the
            // library, nor the other run folders from being tried.
            log::error_current(lcDuplicates(), QStringLiteral("duplicates: put back %1").arg(r.dir));
            ++other;
        }
    }
    if (!restored.isEmpty()) library.add_files(restored);
    QString text = restored.size() == 1 ? QStringLiteral("↶ הוחזר קובץ אחד למקום")
                                        : QStringLiteral("↶ הוחזרו %1 קבצים למקום").arg(restored.size());
    if (clashes)
        text += QStringLiteral(" · %1 לא הוחזרו (כבר יש קובץ באותו שם במקום המקורי) — נשארו בתיקיית הבדיקה").arg(clashes);
    if (other) text += QStringLiteral(" · %1 לא הוחזרו — נשארו בתיקיית הבדיקה").arg(other);
    notify(text);
}

void DuplicatesMenu::delete_all() {
    if (dup_dialog::moving()) return notify(BUSY);
    const auto [n, size] = waiting();
    if (n == 0) return;
    if (!_ask(QStringLiteral("מחיקה סופית"),
              QStringLiteral("למחוק %1 (%2) שבתיקיית הבדיקה?\n\nהתיקייה כולה תעבור לסל המחזור (ב-Mac: לפח). עד "
                             "שתרוקן אותו אפשר עוד לשחזר משם.")
                  .arg(files(n), dup_dialog::gb(size)),
              QStringLiteral("🗑 מחק")))
        return;
    bool all = true;
    for (const duplicates::Run& r : duplicates::runs()) {
        if (!duplicates::delete_run(r.dir, [](const QString& p) { return sysutil().trash(p); })) {
            all = false;
            break;
        }
    }
    notify(all ? (n == 1 ? QStringLiteral("🗑 קובץ כפול אחד עבר לסל המחזור")
                         : QStringLiteral("🗑 %1 קבצים כפולים עברו לסל המחזור").arg(n))
               : QStringLiteral("חלק מהקבצים לא נמחקו — נסה שוב או מחק ידנית"));
}

}  // namespace quarlo
