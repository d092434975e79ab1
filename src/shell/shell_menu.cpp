// The tray menu: the quick way to every feature, right to left. Entries of features that the
// program does not have in this build are absent rather than dead.
#include "shell/shell.h"

#include "core/settings.h"
#include "brand/brand.h"
#include "brand/privacy_dialog.h"
#include "library/library.h"

#include <QActionGroup>
#include <QSignalBlocker>
#include <QCoreApplication>

namespace quarlo {

void Shell::build_menu() {
    tray.setIcon(brand::tray_icon());
    menu.setLayoutDirection(Qt::RightToLeft);

    open_act = menu.addAction(open_text_for(keys_text()));
    connect(open_act, &QAction::triggered, this, [this] {
        if (d_.popup.show_popup) d_.popup.show_popup();
    });
    menu.addSeparator();

    // The OS layer always offers the lookup of the DJ software's window, so automatic deck
    // finding can always be switched.
    add_setting_toggle(QStringLiteral("מיקום אוטומטי של הדקים ו-Preparation"), "auto_positions");

    ocr_act = menu.addAction(QStringLiteral("🔤 התקן רכיב קריאת מסך (נדרש לזיהוי הדקים)…"));
    connect(ocr_act, &QAction::triggered, this, [this] { install_ocr(); });
    ocr_act->setVisible(false);
    connect(&menu, &QMenu::aboutToShow, this, [this] {
        ocr_act->setVisible(d_.ocr.missing && !d_.ocr.missing().isEmpty());
    });

    add_setting_toggle(QStringLiteral("הפוך כיוון (Shift+← = דק B)"), "swap", [this] {
        if (d_.popup.update_hint) d_.popup.update_hint();
    });
    menu.addSeparator();

    if (d_.tester) {
        connect(menu.addAction(QStringLiteral("פרטיות — מה נשלח ולאן")), &QAction::triggered, this,
                [] { privacy::show(nullptr); });
        menu.addSeparator();
        add_setting_toggle(QStringLiteral("שלח למפתח דיווח טכני אחרי כל תקלוט (תקלות, בלי שם)"), "report_tech");
    }

    tail_separator_ = menu.addSeparator();
    // The ticks follow the settings at every opening, so a change made in the settings window
    // shows here at once; refreshing them writes nothing back.
    connect(&menu, &QMenu::aboutToShow, this, [this] {
        for (QAction* a : menu.actions()) {
            const QVariant key = a->property("setting");
            if (!key.isValid()) continue;
            const QSignalBlocker quiet(a);
            a->setChecked(d_.settings.flag(key.toString().toStdString()));
        }
    });
    connect(menu.addAction(QStringLiteral("החזר את חלון החיפוש למקום הרגיל")), &QAction::triggered, this, [this] {
        if (d_.popup.reset_position) d_.popup.reset_position();
    });
    connect(menu.addAction(QStringLiteral("סרוק את המחשב מחדש")), &QAction::triggered, this,
            [this] { d_.library.rescan(); });
    connect(menu.addAction(QStringLiteral("יציאה")), &QAction::triggered, &d_.app, &QCoreApplication::quit);
}

QAction* Shell::add_setting_toggle(const QString& text, const char* key, std::function<void()> after) {
    auto* act = new QAction(text, &menu);
    act->setCheckable(true);
    act->setChecked(d_.settings.flag(key));
    act->setProperty("setting", QString::fromLatin1(key));
    connect(act, &QAction::toggled, this, [this, key, after = std::move(after)](bool v) {
        d_.settings.set(key, v);
        if (after) after();
    });
    menu.addAction(act);
    return act;
}

void Shell::add_source_entries(std::function<void(const QString& key)> open) {
    auto* youtube = new QAction(QStringLiteral("🔴 יוטיוב: חיבור…"), &menu);
    auto* spotify = new QAction(QStringLiteral("🟢 ספוטיפיי (הפלייליסטים שלך): חיבור…"), &menu);
    connect(youtube, &QAction::triggered, this, [open] { open(QStringLiteral("youtube")); });
    connect(spotify, &QAction::triggered, this, [open] { open(QStringLiteral("spotify")); });
    menu.insertAction(tail_separator_, youtube);
    menu.insertAction(tail_separator_, spotify);
}

void Shell::add_settings_action(QAction* action) {
    const QList<QAction*> actions = menu.actions();
    menu.insertAction(actions.value(1), action);
}

}  // namespace quarlo
