// The tray menu: the quick way to every feature, right to left. Entries of features that the
// program does not have in this build are absent rather than dead.
#include "shell/shell.h"

#include "core/settings.h"
#include "brand/brand.h"
#include "brand/privacy_dialog.h"
#include "duplicates/dup_dialog.h"
#include "hebrew/hebrew_library.h"
#include "library/library.h"
#include "telegram/telegram_source.h"
#include "text/counts.h"

#include <QActionGroup>
#include <QSignalBlocker>
#include <QCoreApplication>

namespace quarlo {

void Shell::build_menu() {
    tray.setIcon(brand::tray_icon());
    menu.setLayoutDirection(Qt::RightToLeft);

    open_act = menu.addAction(open_text_for(keys_text()));
    connect(open_act, &QAction::triggered, this, [this] {
        search_opening();
        if (d_.popup.show_popup) d_.popup.show_popup();
    });
    menu.addSeparator();

    // The OS layer always offers the lookup of the DJ software's window, so automatic deck
    // finding can always be switched.
    add_setting_toggle(QStringLiteral("מיקום אוטומטי של הדקים ו-Preparation"), "auto_positions");
    manual = menu.addMenu(QStringLiteral("מיקום ידני (כשהאוטומטי כבוי)"));
    manual->setLayoutDirection(Qt::RightToLeft);

    spot_act = menu.addAction(QString());
    connect(spot_act, &QAction::triggered, this, [this] {
        if (d_.deck.forget_spots) d_.deck.forget_spots();
        notify(QStringLiteral("חזרתי לזיהוי האוטומטי של הדקים."));
    });
    spot_act->setVisible(false);
    connect(&menu, &QMenu::aboutToShow, this, &Shell::sync_spot_act);

    ocr_act = menu.addAction(QStringLiteral("🔤 התקן רכיב קריאת מסך (נדרש לזיהוי הדקים)…"));
    connect(ocr_act, &QAction::triggered, this, [this] { install_ocr(); });
    ocr_act->setVisible(false);
    connect(&menu, &QMenu::aboutToShow, this, [this] {
        ocr_act->setVisible(d_.ocr.missing && !d_.ocr.missing().isEmpty());
    });

    const std::pair<QString, int> targets[] = {{QStringLiteral("הגדר מיקום דק A"), 0},
                                               {QStringLiteral("הגדר מיקום דק B"), 1},
                                               {QStringLiteral("הגדר מיקום Preparation (בשורת המועדפים)"), 2}};
    for (const auto& [text, deck] : targets)
        connect(manual->addAction(text), &QAction::triggered, this, [this, deck] {
            if (d_.deck.calibrate) d_.deck.calibrate(deck);
        });

    add_setting_toggle(QStringLiteral("הפוך כיוון (Shift+← = דק B)"), "swap", [this] {
        if (d_.popup.update_hint) d_.popup.update_hint();
    });
    if (d_.telegram) build_download_hebrew_menu();
    build_hebrew_menu();
    build_dup_menu();
    menu.addSeparator();

    if (d_.telegram) {
        connect(menu.addAction(QStringLiteral("טלגרם: חיבור ובחירת קבוצות…")), &QAction::triggered, this,
                [this] { open_telegram_dialog(); });
        if (d_.tester)
            connect(menu.addAction(QStringLiteral("תנאי שימוש – טלגרם")), &QAction::triggered, this, [this] { show_terms(); });
    }

    if (d_.tester) {
        connect(menu.addAction(QStringLiteral("🐞 שלח תקלה למפתח…")), &QAction::triggered, this, [this] {
            if (open_bug_report) open_bug_report();
        });
        connect(menu.addAction(QStringLiteral("פרטיות — מה נשלח ולאן")), &QAction::triggered, this,
                [] { privacy::show(nullptr); });
        menu.addSeparator();
        add_setting_toggle(QStringLiteral("שלח למפתח דיווח טכני אחרי כל תקלוט (תקלות, בלי שם)"), "report_tech");
    }

    if (d_.telegram) {
        connect(menu.addAction(QStringLiteral("סנכרן טלגרם עכשיו")), &QAction::triggered, this,
                [this] { d_.telegram->sync(false); });
        depth_menu = menu.addMenu(QStringLiteral("טלגרם: כמה שנים לסרוק בכל קבוצה"));
        depth_menu->setLayoutDirection(Qt::RightToLeft);
        connect(depth_menu, &QMenu::aboutToShow, this, [this] { build_depth_menu(); });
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

void Shell::sync_spot_act() {
    spot_act->setVisible(d_.deck.has_spots && d_.deck.has_spots());
    spot_act->setText(QStringLiteral("↩ שכח את המקומות שלימדתי בגרירה (חזור לזיהוי אוטומטי)"));
}

void Shell::build_download_hebrew_menu() {
    QMenu* sub = menu.addMenu(QStringLiteral("עברית ב-Traktor אחרי הורדה מטלגרם"));
    sub->setLayoutDirection(Qt::RightToLeft);
    heb_group = new QActionGroup(sub);
    // Optional exclusion: a stored value that is none of the three leaves every choice unticked.
    heb_group->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    const std::pair<QString, const char*> choices[] = {{QStringLiteral("שאל אותי כל פעם"), "ask"},
                                                       {QStringLiteral("תמיד להפוך"), "always"},
                                                       {QStringLiteral("אף פעם לא להפוך"), "never"}};
    for (const auto& [text, value] : choices) {
        QAction* a = sub->addAction(text);
        a->setCheckable(true);
        a->setData(QString::fromLatin1(value));
        heb_group->addAction(a);
    }
    connect(heb_group, &QActionGroup::triggered, this, [this](QAction* a) {
        d_.settings.set("heb_invert", a->data().toString().toStdString());
        sync_heb_menu();  // choosing the ticked one again keeps it ticked
    });
    connect(sub, &QMenu::aboutToShow, this, &Shell::sync_heb_menu);
}

void Shell::sync_heb_menu() {
    if (!heb_group) return;
    const QString value = d_.settings.text("heb_invert");
    for (QAction* a : heb_group->actions()) a->setChecked(a->data().toString() == value);
}

void Shell::build_dup_menu() {
    dups = std::make_unique<DuplicatesMenu>(d_.library, [this](const QString& t) { notify(t); }, &d_.settings);
    QMenu* sub = menu.addMenu(QStringLiteral("🧹 שירים כפולים"));
    sub->setLayoutDirection(Qt::RightToLeft);
    connect(sub->addAction(QStringLiteral("🔍 חפש שירים כפולים בספרייה…")), &QAction::triggered, this, [this] { dups->search(); });
    dup_open = sub->addAction(QStringLiteral("📂 פתח את תיקיית הבדיקה"));
    connect(dup_open, &QAction::triggered, this, [this] { dups->open_folder(); });
    dup_undo = sub->addAction(QStringLiteral("↶ החזר הכל למקום…"));
    connect(dup_undo, &QAction::triggered, this, [this] { dups->undo_all(); });
    dup_del = sub->addAction(QStringLiteral("🗑 מחק סופית את מה שבתיקייה…"));
    connect(dup_del, &QAction::triggered, this, [this] { dups->delete_all(); });
    connect(sub, &QMenu::aboutToShow, this, [this] { sync_dup_menu(); });
}

void Shell::build_hebrew_menu() {
    heb_lib = std::make_unique<HebrewLibrary>(d_.library, [this](const QString& t) { notify(t); });
    QMenu* sub = menu.addMenu(QStringLiteral("עברית בכל הספרייה"));
    sub->setLayoutDirection(Qt::RightToLeft);
    for (const char* direction : {"normal", "traktor"}) {
        const QString d = QString::fromLatin1(direction);
        connect(sub->addAction(hebrew_library::title_of(d) + QStringLiteral("…")), &QAction::triggered, this,
                [this, d] { heb_lib->start(d); });
    }
    undo_act = sub->addAction(QString());
    undo_act->setVisible(false);
    connect(undo_act, &QAction::triggered, this, [this] { heb_lib->undo(); });
    connect(sub, &QMenu::aboutToShow, this, [this] {
        const auto label = heb_lib->undo_label();
        undo_act->setVisible(label.has_value());
        if (label) undo_act->setText(*label);
    });
}

void Shell::sync_dup_menu() {
    const auto [n, size] = dups->waiting();
    for (QAction* a : {dup_open, dup_undo, dup_del}) a->setVisible(n != 0);
    if (n != 0)
        dup_open->setText(QStringLiteral("📂 פתח את תיקיית הבדיקה (%1 · %2 GB)")
                              .arg(counts::of(n, QStringLiteral("קובץ אחד"), QStringLiteral("קבצים")))
                              .arg(double(size) / 1e9, 0, 'f', 2));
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
    open_source_ = open;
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
