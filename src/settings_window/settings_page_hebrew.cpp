// The Hebrew page: what happens to a downloaded song's Hebrew tags, and the whole library changed
// at once in either direction, with its undo.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "hebrew/hebrew_library.h"
#include "settings_window/page_rules.h"
#include "settings_window/page_slots.h"

#include <QButtonGroup>
#include <QPointer>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;
using settings_dialog::rtl;

Page* SettingsDialog::_hebrew() {
    auto* p = new Page(QStringLiteral("עברית"), QStringLiteral("Traktor מציג עברית הפוכה. כאן קובעים איך התוכנה מתקנת את זה."));
    HebrewLibrary* lib = h.heb_lib;

    auto* box = new QWidget;
    auto* lay = new QVBoxLayout(box);
    lay->setContentsMargins(0, 0, 0, 0);
    auto* group = new QButtonGroup(box);
    group->setExclusive(true);
    const auto stored = settings["heb_invert"];
    const QString value = stored.is_string() ? QString::fromStdString(stored.get<std::string>()) : QString();
    for (const settings_dialog::Choice& c : settings_dialog::HEB_CHOICES()) {
        auto* rb = new QRadioButton(rtl(c.label), box);
        rb->setChecked(value == c.key);
        connect(rb, &QRadioButton::toggled, this, settings_dialog::guarded_slot([this, key = c.key](bool on) {
                    if (on) settings.set("heb_invert", key.toStdString());
                }));
        group->addButton(rb);
        lay->addWidget(rb);
    }
    if (profile.TELEGRAM) {
        p->add(card(QStringLiteral("אחרי הורדה מטלגרם"),
                    QStringLiteral("שיר עם שם בעברית: להפוך את הכיתוב (רק התגיות, לא שם הקובץ) כדי ש-Traktor יציג אותו נכון?"),
                    {box}, true));
    } else {
        // Without Telegram there are no downloads to ask about; the page still owns the box.
        box->setParent(p);
        box->hide();
    }

    auto start = [this, lib](const char* direction) {
        return _run([lib, d = QString::fromLatin1(direction)] {
            if (lib) lib->start(d);
        });
    };
    p->add(card(QStringLiteral("עברית בכל הספרייה"),
                QStringLiteral("לתקן את כל השירים בבת אחת. קודם רואים רשימה ודוגמאות, ואפשר לבטל אחר כך."),
                {button(QStringLiteral("↩ עברית רגילה לכולם"), start("normal")),
                 button(QStringLiteral("🔄 התאם ל־Traktor"), start("traktor"))},
                true));

    QPushButton* undo = button(QString(), _run([lib] {
                                   if (lib) lib->undo();
                               }));
    QFrame* undo_card = p->add(card(QStringLiteral("ביטול השינוי האחרון"),
                                    QStringLiteral("מחזיר את השמות כמו שהיו לפני השינוי האחרון בכל הספרייה."), {undo}, true));

    p->refreshers.push_back([lib, undo_card = QPointer<QFrame>(undo_card), undo = QPointer<QPushButton>(undo)] {
        const QString label = lib ? lib->undo_label().value_or(QString()) : QString();
        if (!undo_card || !undo) return;
        undo_card->setVisible(!label.isEmpty());
        // The label goes on as the library words it, without a direction mark.
        undo->setText(label);
    });
    return p;
}

}  // namespace quarlo
