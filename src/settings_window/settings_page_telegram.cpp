// The Telegram page: connection and groups, synchronisation, the download folder, how far back
// each group is indexed, and the terms.
#include "settings_window/settings_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "settings_window/folder_checks.h"
#include "settings_window/page_rules.h"
#include "settings_window/page_slots.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_folder.h"
#include "ui/palette.h"

#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace quarlo {

using settings_dialog::button;
using settings_dialog::card;
using settings_dialog::rtl;

namespace {

const QString CANT_SAVE = QStringLiteral("אי אפשר לשמור קבצים בתיקייה הזאת. הבחירה לא השתנתה, בחר תיקייה אחרת.");

// A depth list that lets the page scroll unless the DJ clicked into it first: a stray turn of
// the wheel must not pick a shallower depth, which drops index rows at once.
class DepthBox : public QComboBox {
public:
    DepthBox() { setFocusPolicy(Qt::StrongFocus); }

protected:
    void wheelEvent(QWheelEvent* e) override {
        if (hasFocus())
            QComboBox::wheelEvent(e);
        else
            e->ignore();
    }
};

QLabel* plain_label(const char* object_name) {
    auto* l = new QLabel;
    l->setObjectName(QString::fromLatin1(object_name));
    l->setWordWrap(true);
    l->setTextFormat(Qt::PlainText);
    return l;
}

bool check(const telegram::Check& c, const QString& path, bool late, double seconds) {
    return telegram::in_time(c, path, late, seconds).toBool();
}

// The download-folder card, added to `p`; returns its refresh, which takes a message that stands
// in place of the card's own note for that refresh.
std::function<void(const QString&)> download_folder(SettingsDialog& dlg, Page* p) {
    Settings& settings = dlg.settings;
    auto* folder_line = plain_label("status");
    auto* note = plain_label("cardText");
    auto* choose_btn = button(QStringLiteral("בחר תיקייה…"), {}, QStringLiteral("primary"));
    auto* open_btn = button(QStringLiteral("פתח תיקייה"), {});
    auto* auto_btn = button(QStringLiteral("חזור לאוטומטי"), {});
    QFrame* c = p->add(card(QStringLiteral("לאן להוריד את השירים"), QStringLiteral("שירים שכבר הורדת נשארים במקום שלהם."),
                            {choose_btn, open_btn, auto_btn}, true));
    auto* words = static_cast<QBoxLayout*>(c->layout()->itemAt(0)->layout());
    words->addWidget(folder_line);
    words->addWidget(note);
    note->hide();

    const QPointer<QLabel> line_p(folder_line), note_p(note);
    const QPointer<QPushButton> open_p(open_btn), auto_p(auto_btn);
    auto refresh = [&settings, line_p, note_p, open_p, auto_p](const QString& message) {
        const settings_dialog::FolderChecks checks = settings_dialog::folder_checks();
        const QString chosen = settings.text("tg_download_dir");
        const QString shown = chosen.isEmpty() ? telegram::auto_dir() : chosen;
        const bool exists = check(checks.exists, shown, false, checks.exists_s);
        QString text = message;
        if (text.isEmpty() && !chosen.isEmpty()) {
            if (!exists)
                text = QStringLiteral("התיקייה לא זמינה עכשיו. עד שתחזור, השירים יורדים למיקום האוטומטי.");
            else if (!check(checks.scanned, chosen, true, checks.scanned_s))
                text = QStringLiteral("⚠ התוכנה לא סורקת את התיקייה הזאת, אז השירים אולי לא יופיעו בחיפוש בהמשך.");
        }
        if (!line_p || !note_p || !open_p || !auto_p) return;
        line_p->setText(rtl(settings_dialog::tg_folder_line(!chosen.isEmpty(), shown)));
        note_p->setText(rtl(text));
        note_p->setVisible(!text.isEmpty());
        auto_p->setEnabled(!chosen.isEmpty());
        open_p->setEnabled(exists);
    };

    QObject::connect(choose_btn, &QPushButton::clicked, &dlg, settings_dialog::guarded_slot([&dlg, &settings, refresh] {
                const settings_dialog::FolderChecks checks = settings_dialog::folder_checks();
                const QString chosen = settings.text("tg_download_dir");
                const QString start = chosen.isEmpty() ? telegram::auto_dir() : chosen;
                const bool start_ok = check(checks.exists, start, false, checks.exists_s);
                // The chooser runs its own event loop: the window may be closed before it returns.
                const QPointer<SettingsDialog> alive(&dlg);
                const QString picked =
                    dlg.choose.folder(&dlg, QStringLiteral("לאן להוריד את השירים"), start_ok ? start : QString());
                if (!alive || picked.isEmpty()) return;
                const QString path = QDir::toNativeSeparators(QDir::cleanPath(picked));
                const QString problem =
                    telegram::in_time(checks.problem, path, QStringLiteral("missing"), checks.problem_s).toString();
                if (!problem.isEmpty()) return refresh(CANT_SAVE);
                settings.set("tg_download_dir", path.toStdString());
                qCInfo(lcSettingsDialog, "telegram download folder chosen");
                refresh(QString());
            }));
    QObject::connect(open_btn, &QPushButton::clicked, &dlg, settings_dialog::guarded_slot([&dlg, &settings, refresh] {
                const QString chosen = settings.text("tg_download_dir");
                const QString dir = chosen.isEmpty() ? telegram::auto_dir() : chosen;
                const settings_dialog::FolderChecks checks = settings_dialog::folder_checks();
                // The folder may have gone since the card was drawn, and only a folder is handed to
                // the desktop: any other path there would be opened or run as whatever it is.
                const bool ok = check(checks.exists, dir, false, checks.exists_s) &&
                                dlg.choose.open_url(QUrl::fromLocalFile(dir));
                if (!ok) refresh(QStringLiteral("אי אפשר לפתוח את התיקייה עכשיו."));
            }));
    QObject::connect(auto_btn, &QPushButton::clicked, &dlg, settings_dialog::guarded_slot([&settings, refresh] {
                settings.set("tg_download_dir", "");
                refresh(QString());
            }));
    return refresh;
}

}  // namespace

Page* SettingsDialog::_telegram() {
    auto* p = new Page(QStringLiteral("טלגרם"), QStringLiteral("שירים מקבוצות הטלגרם שלך — מופיעים בחיפוש, ו-Enter מוריד אותם."));
    TelegramSource* src = h.telegram;

    p->add(card(QStringLiteral("חיבור ובחירת קבוצות"),
                QStringLiteral("סורקים QR בטלפון (טלגרם ← הגדרות ← מכשירים) ובוחרים מאילו קבוצות לחפש."),
                {button(QStringLiteral("חיבור / קבוצות…"), _run([this] {
                            if (h.open_telegram) h.open_telegram();
                        }),
                        QStringLiteral("primary"))}));
    auto* status = new QLabel;
    status->setObjectName(QStringLiteral("status"));
    status->setWordWrap(true);
    p->add(status);

    p->add(card(QStringLiteral("📘 מדריך: מפתח API עצמי"),
                QStringLiteral("מדריך מצולם, צעד אחר צעד, לחיבור עם מפתח משלך מ-my.telegram.org (למתקדמים, או אם החיבור הרגיל "
                               "לא עובד)."),
                {button(QStringLiteral("פתח מדריך"), settings_dialog::guarded_slot([] { brand::open_guide(); }))}));

    // The DJ asked for it, so a failure is shown, not only logged.
    QFrame* sync = p->add(card(QStringLiteral("סנכרן עכשיו"),
                               QStringLiteral("בודק עכשיו אם עלו שירים חדשים בקבוצות (זה קורה גם לבד מדי פעם)."),
                               {button(QStringLiteral("סנכרן"), _run([this] {
                                           if (h.telegram_sync) h.telegram_sync(false);
                                       }))}));

    auto folder_refresh = download_folder(*this, p);

    auto* depth = new QFrame;
    depth->setObjectName(QStringLiteral("card"));
    auto* dlay = new QVBoxLayout(depth);
    dlay->setContentsMargins(16, 13, 16, 13);
    auto* dtitle = new QLabel(QStringLiteral("כמה זמן אחורה לחפש בכל קבוצה"));
    dtitle->setObjectName(QStringLiteral("cardTitle"));
    dlay->addWidget(dtitle);
    auto* rlay = new QVBoxLayout;
    dlay->addLayout(rlay);
    p->add(depth);

    if (h.terms)
        p->add(card(QStringLiteral("תנאי שימוש – טלגרם"), QStringLiteral("התנאים שאישרת לפני החיבור."),
                    {button(QStringLiteral("הצג"), _run([this] {
                                if (h.terms) h.terms();
                            }))}));

    p->refreshers.push_back([src, folder_refresh, status = QPointer<QLabel>(status), sync = QPointer<QFrame>(sync),
                             depth = QPointer<QFrame>(depth), rlay = QPointer<QVBoxLayout>(rlay)] {
        folder_refresh(QString());
        if (!status || !sync || !depth || !rlay) return;
        TelegramSource::Groups groups;
        try {
            if (src) groups = src->chats();
        } catch (const std::exception&) {
            // A group setting of the wrong shape reads as no groups, as everywhere else; choosing
            // the groups again in the connection window writes a sound one.
            groups.clear();
        }
        status->setText(settings_dialog::tg_status(int(groups.size()), src && src->syncing.load()));
        sync->setVisible(!groups.empty());
        depth->setVisible(!groups.empty());
        while (QLayoutItem* item = rlay->takeAt(0)) {
            if (QWidget* w = item->widget()) {
                w->hide();
                w->deleteLater();
            }
            delete item;
        }
        if (groups.empty()) return;
        const auto coverage = src->coverage();
        for (const auto& [chat, title] : groups) {
            std::int64_t count = 0;
            std::optional<double> oldest;
            if (const auto it = coverage.find(chat); it != coverage.end()) {
                count = it->second.first;
                oldest = it->second.second;
            }
            auto* row = new QWidget;
            auto* row_lay = new QHBoxLayout(row);
            row_lay->setContentsMargins(0, 4, 0, 4);
            auto* name = new QLabel(settings_dialog::tg_row_html(title, count, oldest, ui::MUTED));
            name->setTextFormat(Qt::RichText);
            row_lay->addWidget(name, 1);
            auto* combo = new DepthBox;
            for (const auto& [days, label] : TelegramSource::DEPTHS()) combo->addItem(label, days);
            if (const int at = combo->findData(src->depth(chat)); at >= 0) combo->setCurrentIndex(at);
            // Connected once filled, so that filling the list writes no depth.
            connect(combo, &QComboBox::currentIndexChanged, combo, settings_dialog::guarded_slot([src, chat, combo](int) {
                        src->set_depth(chat, combo->currentData().toInt());
                    }));
            row_lay->addWidget(combo);
            rlay->addWidget(row);
        }
    });
    return p;
}

}  // namespace quarlo
