// Deleting songs from the search window: always to the trash, never for good, after a question
// that the DJ can switch off for the session.
#include "brand/brand.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "ui/result_model.h"
#include "ui/popup_actions.h"
#include "ui/row_actions.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>

namespace quarlo {

QAbstractButton* SearchPopup::run_question(QMessageBox& box) {
    box.setWindowFlags(box.windowFlags() | Qt::WindowStaysOnTopHint);
    box.setLayoutDirection(Qt::RightToLeft);
    box.setWindowTitle(brand::APP_NAME);
    box.setWindowIcon(brand::app_icon());
    QAbstractButton* clicked = nullptr;
    try {
        ui::MenuOpen open(_menu_open);
        clicked = run_box ? run_box(box) : (box.exec(), box.clickedButton());
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("question box"));
    }
    // The box took the activation and the focus away.
    if (isVisible()) {
        sysutil().activate_widget(*this);
        edit->setFocus();
    }
    return clicked;
}

bool SearchPopup::ask_delete(const std::vector<TrackPtr>& tracks) {
    if (_delete_ok) return true;
    QMessageBox box;
    QStringList names;
    for (const TrackPtr& t : tracks) names << t->display;
    box.setText(QStringLiteral("בטוח שאתה רוצה למחוק מהמחשב?\n\n") + ui::songs_name(names));
    box.setInformativeText(QStringLiteral("הקובץ עובר לסל המחזור — אפשר לשחזר אותו משם.\n"
                                          "'כן לכל הסשן' = לא אשאל שוב עד שהאפליקציה תופעל מחדש."));
    QPushButton* yes = box.addButton(QStringLiteral("כן"), QMessageBox::YesRole);
    QPushButton* always = box.addButton(QStringLiteral("כן לכל הסשן"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QStringLiteral("ביטול"), QMessageBox::RejectRole);
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    QAbstractButton* clicked = run_question(box);
    if (clicked == always) _delete_ok = true;
    return clicked == yes || clicked == always;
}

void SearchPopup::delete_tracks(const std::vector<TrackPtr>& tracks) {
    std::vector<TrackPtr> kept;
    for (const TrackPtr& t : tracks)
        if (ui::is_local_file(t)) kept.push_back(t);
    if (kept.empty()) {
        show_message(QStringLiteral("אפשר למחוק רק שירים שנמצאים במחשב"));
        return;
    }
    if (!ask_delete(kept)) return;

    std::vector<TrackPtr> moved, refused;
    for (const TrackPtr& t : kept) {
        bool ok = false;
        try {
            ok = sysutil().trash(t->path);
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("trash ") + t->path);
        }
        (ok ? moved : refused).push_back(t);
    }

    QStringList moved_names, moved_paths;
    for (const TrackPtr& t : moved) {
        moved_names << t->display;
        moved_paths << t->path;
    }
    if (!moved.empty()) {
        qCInfo(lcUi, "deleted (to trash): %s", qUtf8Printable(moved_paths.join(QStringLiteral(", "))));
        const int row = current_row();
        library.remove_files(moved_paths);
        drop_rows(moved, row);
    }

    QStringList refused_names, refused_paths, holders;
    for (const TrackPtr& t : refused) {
        refused_names << t->display;
        refused_paths << t->path;
        try {
            holders << sysutil().locked_by(t->path);
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("locked_by ") + t->path);
        }
    }
    if (!refused.empty())
        qCWarning(lcUi, "delete failed: %s", qUtf8Printable(refused_paths.join(QStringLiteral(", "))));
    show_message(ui::delete_message(moved_names, refused_names, holders));
}

}  // namespace quarlo
