// Moving the marked copies: one question, the move on the UI thread with a live progress line,
// then the library forgets the moved files and the tree shrinks.
#include "duplicates/dup_dialog.h"

#include "library/library.h"
#include "text/bidi.h"
#include "text/counts.h"
#include "util/log.h"
#include "util/worker.h"

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <algorithm>

Q_DECLARE_LOGGING_CATEGORY(lcDupDialog)

namespace quarlo {
namespace {
int moves_running = 0;
}

bool dup_dialog::moving() { return moves_running > 0; }

dup_dialog::Mover& dup_dialog::mover() {
    static Mover m = [](const QStringList& paths, const std::function<void(int, int)>& progress) {
        return duplicates::move(paths, progress);
    };
    return m;
}

void DuplicatesDialog::do_move() {
    const std::vector<duplicates::CopyPtr> m = marked();
    if (m.empty()) return;
    std::int64_t size = 0;
    QStringList dests;
    QStringList paths;
    for (const duplicates::CopyPtr& c : m) {
        size += c->size;
        paths << c->path;
        const QString d = duplicates::review_root(c->path);
        if (!dests.contains(d)) dests << d;
    }
    std::sort(dests.begin(), dests.end());
    QStringList shown_folders;  // each folder one left-to-right island in the right-to-left question
    for (const QString& d : dests) shown_folders << bidi::ltr(d);
    const QString question =
        QStringLiteral("להעביר %1 (%2) לתיקיית בדיקה באותו כונן שבו הם נמצאים:\n")
            .arg(counts::of(std::int64_t(m.size()), QStringLiteral("קובץ אחד"), QStringLiteral("קבצים")), dup_dialog::gb(size)) +
        shown_folders.join(QLatin1Char('\n')) +
        QStringLiteral("\n(קיצור דרך אליה יופיע בשולחן העבודה)\n\nשום דבר לא נמחק. אחרי שתבדוק, אפשר להחזיר הכל למקום או "
                       "למחוק סופית — מהתפריט של האייקון ← 🧹 שירים כפולים.");
    if (!dup_dialog::ask()(this, QStringLiteral("העברה לבדיקה"), question, QStringLiteral("העבר"))) return;

    _busy = true;
    move_btn->setEnabled(false);
    bar->show();
    bar->setMaximum(int(m.size()));
    ++moves_running;
    // Every instant of a move is a safe point (each song is listed before it moves), so quitting
    // never has to wait for it.
    const int safe = worker::register_safe_stop(QStringLiteral("duplicates move"), [](auto) { return true; });
    duplicates::MoveResult r;
    bool broke = false;
    try {
        r = dup_dialog::mover()(paths, [this](int done, int total) {
            bar->setValue(done);
            info->setText(QStringLiteral("מעביר… %1 / %2").arg(done).arg(total));
            QApplication::processEvents();
        });
    } catch (...) {
        // The window must not stay busy with its button dead: what moved before the failure is
        // in the review folder (each song is listed there before it moves), and the rest stays.
        log::error_current(lcDupDialog(), QStringLiteral("duplicates move"));
        broke = true;
        r = {};
        for (const QString& p : paths)
            if (!QFileInfo::exists(p)) r.moved << p;
    }
    worker::unregister_safe_stop(safe);
    --moves_running;
    bar->hide();
    _busy = false;

    if (!r.moved.isEmpty()) library.remove_files(r.moved);
    const QSet<QString> gone(r.moved.begin(), r.moved.end());
    std::vector<duplicates::GroupPtr> left;
    for (const duplicates::GroupPtr& g : groups) {
        std::erase_if(g->copies, [&](const duplicates::CopyPtr& c) { return gone.contains(c->path); });
        if (g->copies.size() > 1) left.push_back(g);
    }
    groups = std::move(left);
    _fill();

    if (broke) {
        const QString text = QStringLiteral("ההעברה נעצרה בגלל תקלה (הפרטים בקובץ הלוג). ") +
                             (r.moved.isEmpty() ? QStringLiteral("לא הועבר שום קובץ.")
                             : r.moved.size() == 1 ? QStringLiteral("קובץ אחד כבר הועבר לתיקיית הבדיקה.")
                                                   : QStringLiteral("%1 קבצים כבר הועברו לתיקיית הבדיקה.").arg(r.moved.size()));
        info->setText(QStringLiteral("<span style='color:#e5484d'>%1</span>").arg(text.toHtmlEscaped()));
        notify(text);
        return;
    }
    QString text = r.moved.isEmpty() ? QStringLiteral("לא הועבר שום קובץ.")
                       : r.moved.size() == 1 ? QStringLiteral("הועבר קובץ אחד לבדיקה ✔")
                                             : QStringLiteral("הועברו %1 קבצים לבדיקה ✔").arg(r.moved.size());
    if (!r.failed.empty())
        text += QStringLiteral("\n%1 לא הועברו (אולי פתוחים בתוכנה אחרת) — הם נשארו במקומם.").arg(r.failed.size());
    info->setText(QString(text).replace(QLatin1Char('\n'), QStringLiteral("  ·  ")));
    notify(text.section(QLatin1Char('\n'), 0, 0));
    if (r.run_dirs.isEmpty()) return;
    if (dup_dialog::tell()(this, QStringLiteral("הועבר לבדיקה"), text + QStringLiteral("\n\n") + r.run_dirs.join(QLatin1Char('\n'))))
        for (const QString& d : r.run_dirs) dup_dialog::open_url()(QUrl::fromLocalFile(d));
}

}  // namespace quarlo
