// The library page: duplicates and their review folder, the Rekordbox export, which DJ programs
// the library and the recommendations read, which Traktor library is used, a new scan, and the
// search window's place.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "duplicates/dup_dialog.h"
#include "library/collection_choice.h"
#include "library/rekordbox_xml.h"
#include "settings_window/page_rules.h"
#include "settings_window/page_slots.h"

#include <QButtonGroup>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;
using settings_dialog::guarded_slot;
using settings_dialog::rtl;
using settings_dialog::WaitCursor;

namespace {

QLabel* label(const char* object_name, bool wrap) {
    auto* l = new QLabel;
    l->setObjectName(QString::fromLatin1(object_name));
    l->setWordWrap(wrap);
    return l;
}

// A status line under the card's sentence, in its words column.
void add_to_words(QFrame* card, QWidget* w) {
    static_cast<QBoxLayout*>(card->layout()->itemAt(0)->layout())->addWidget(w);
}

}  // namespace

Page* SettingsDialog::_library() {
    auto* p = new Page(QStringLiteral("ספרייה ושירים כפולים"), QStringLiteral("השירים שהתוכנה מכירה במחשב, וניקוי עותקים כפולים."));
    DuplicatesMenu* d = h.dups;
    auto on_dups = [this, d](void (DuplicatesMenu::*fn)()) {
        return _run([d, fn] {
            if (d) (d->*fn)();
        });
    };

    p->add(card(QStringLiteral("🧹 חיפוש שירים כפולים"),
                QStringLiteral("מוצא עותקים זהים ודומים. שום דבר לא נמחק: הכפולים עוברים לתיקיית בדיקה, ואפשר להחזיר הכול."),
                {button(QStringLiteral("חפש…"), on_dups(&DuplicatesMenu::search), QStringLiteral("primary"))}));

    auto* waiting = label("cardText", false);
    QFrame* review = p->add(card(QStringLiteral("תיקיית הבדיקה"), QString(),
                                 {button(QStringLiteral("📂 פתח"), on_dups(&DuplicatesMenu::open_folder)),
                                  button(QStringLiteral("↶ החזר הכול"), on_dups(&DuplicatesMenu::undo_all)),
                                  button(QStringLiteral("🗑 מחק סופית"), on_dups(&DuplicatesMenu::delete_all),
                                         QStringLiteral("danger"))},
                                 true));
    add_to_words(review, waiting);
    p->refreshers.push_back([d, review = QPointer<QFrame>(review), waiting = QPointer<QLabel>(waiting)] {
        const auto [n, size] = d ? d->waiting() : std::pair<std::int64_t, std::int64_t>{0, 0};
        if (!review || !waiting) return;
        review->setVisible(n != 0);
        waiting->setText(settings_dialog::waiting_text(n, size));
    });

    if (h.rb_status) {
        auto* rb_text = label("cardText", true);
        const QPointer<QLabel> text_p(rb_text);
        auto rb_refresh = [this, text_p] {
            const RbStatus s = h.rb_status();
            if (text_p) text_p->setText(rtl(settings_dialog::rb_text(s.path, s.songs, s.sets, settings.text("rb_xml").isEmpty())));
        };
        auto reload = [this, rb_refresh] {
            {
                const WaitCursor busy;
                if (h.rb_reload) h.rb_reload();
            }
            rb_refresh();
        };
        auto rb_pick = [this, text_p, reload] {
            // The chooser runs its own event loop: the window may be closed before it returns.
            const QPointer<SettingsDialog> alive(this);
            const QString path = choose.file(this, QStringLiteral("בחר את קובץ ה-XML של Rekordbox"), QString(),
                                             QStringLiteral("Rekordbox XML (*.xml)"));
            if (!alive || path.isEmpty()) return;
            if (!rekordbox_xml::is_rekordbox_xml(path)) {
                if (text_p) text_p->setText(rtl(QStringLiteral("הקובץ הזה לא נראה כמו ייצוא של Rekordbox.")));
                return;
            }
            settings.set("rb_xml", QDir::toNativeSeparators(path).toStdString());
            reload();
        };
        auto rb_auto = [this, reload] {
            settings.set("rb_xml", "");
            reload();
        };
        QFrame* rb = p->add(card(
            QStringLiteral("🎛 ספריית Rekordbox"),
            QStringLiteral("ב-Rekordbox: File ← Export Collection in xml format. ככה החיפוש מכיר את ה-BPM, הסולם, ההשמעות "
                           "והפלייליסטים של Rekordbox. אחרי שינויים גדולים ב-Rekordbox מייצאים שוב."),
            {button(QStringLiteral("בחר קובץ…"), guarded_slot(rb_pick)), button(QStringLiteral("מצא לבד"), guarded_slot(rb_auto))},
            true));
        add_to_words(rb, rb_text);
        p->refreshers.push_back(rb_refresh);
    }

    if (h.sources_reload) {
        // Re-reads what a changed choice touches: the collections, then the play history.
        auto reload = [this] {
            const WaitCursor busy;
            h.sources_reload();
        };
        auto* rows = new QWidget;
        auto* rows_lay = new QVBoxLayout(rows);
        rows_lay->setContentsMargins(0, 0, 0, 0);
        rows_lay->setSpacing(6);
        for (const auto& [key, name] : settings_dialog::SOURCE_PROGRAMS()) {
            auto* row = new QHBoxLayout;
            auto* l = new QLabel(rtl(name));
            l->setObjectName(QStringLiteral("cardText"));
            row->addWidget(l, 1);
            auto* sw = new Toggle(settings_dialog::source_on(settings["sources_off"], key));
            sw->setObjectName(QStringLiteral("source_") + key);
            connect(sw, &Toggle::toggled, this, guarded_slot([this, sw = QPointer<Toggle>(sw), key, reload](bool on) {
                        settings.set("sources_off", settings_dialog::sources_after(settings["sources_off"], key, on));
                        reload();
                        if (sw) sw->update();
                    }));
            row->addWidget(sw);
            rows_lay->addLayout(row);
        }
        p->add(card(QStringLiteral("🎚 מאילו תוכנות לקחת ספרייה והיסטוריה"),
                    QStringLiteral("BPM, סולם, ניגונים, פלייליסטים והסטים של ★. כבה תוכנה שאתה רק בודק, כדי שהיא לא תשנה לך את "
                                   "ההמלצות. השירים עצמם עדיין נמצאים בחיפוש."),
                    {rows}, true));

        auto* tr_box = new QWidget;
        auto* tr_lay = new QVBoxLayout(tr_box);
        tr_lay->setContentsMargins(0, 0, 0, 0);
        tr_lay->setSpacing(2);
        auto* group = new QButtonGroup(tr_box);
        group->setExclusive(true);
        auto* note = label("status", true);
        auto tr_refresh = [note = QPointer<QLabel>(note)] {
            const std::optional<QString> file = library::find_collection();
            const QString in_use = file && !file->isEmpty() ? QFileInfo(*file).dir().dirName() : QString();
            const auto mismatch = library::choice_mismatch();
            if (note) note->setText(rtl(settings_dialog::traktor_note(mismatch, in_use)));
        };
        auto tr_pick = [this, reload, tr_refresh](const QString& folder) {
            settings.set("traktor_folder", folder.toStdString());
            reload();
            tr_refresh();
        };
        const auto folders = library::traktor_folders();
        const QString stored = settings.text("traktor_folder");
        const bool installed = std::any_of(folders.begin(), folders.end(), [&](const auto& f) { return f.first == stored; });
        const QString chosen = installed ? stored : QString();
        std::vector<std::pair<QString, QString>> options = {{QString(), QStringLiteral("אוטומטי (מומלץ), לפי הגרסה שפתוחה")}};
        for (const auto& [name, count] : folders) options.emplace_back(name, settings_dialog::traktor_option(name, count));
        for (const auto& [value, text] : options) {
            auto* rb = new QRadioButton(rtl(text), tr_box);
            rb->setChecked(value == chosen);
            connect(rb, &QRadioButton::toggled, this, guarded_slot([tr_pick, value](bool on) {
                        if (on) tr_pick(value);
                    }));
            group->addButton(rb);
            tr_lay->addWidget(rb);
        }
        tr_lay->addWidget(note);
        if (folders.size() > 1) {
            p->add(card(QStringLiteral("🎧 איזו ספרייה של Traktor"),
                        QStringLiteral("יש במחשב יותר מגרסה אחת של Traktor. הבחירה קובעת גם את ★ ואת ההיסטוריה."), {tr_box}, true));
            p->refreshers.push_back(tr_refresh);
        } else {
            // With one Traktor library or none there is nothing to choose; the page still owns it.
            tr_box->setParent(p);
            tr_box->hide();
        }
    }

    p->add(card(QStringLiteral("סרוק את המחשב מחדש"), QStringLiteral("אם הוספת שירים ולא רואים אותם בחיפוש."),
                {button(QStringLiteral("סרוק"), _run([this] {
                            if (h.rescan) h.rescan();
                        }))}));
    p->add(card(QStringLiteral("החזר את חלון החיפוש למקום הרגיל"), QStringLiteral("אם גררת אותו ושכחת איפה."),
                {button(QStringLiteral("החזר"), _run([this] {
                            if (h.reset_position) h.reset_position();
                        }))}));
    return p;
}

}  // namespace quarlo
