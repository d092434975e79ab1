// The connection window around the login itself: the choice of groups, the switch between the
// program's application key and the DJ's own, and the links of the intro.
#include "telegram/tg_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "telegram/tg_dialog_log.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <set>

namespace quarlo {

bool TelegramDialog::show_groups() {
    TelegramSource::Groups pairs;
    try {
        TelegramSource* src = &tg;
        pairs = _run<TelegramSource::Groups>([src] { return src->list_groups(); });
    } catch (...) {
        return false;  // the red line says why
    }
    groups->clear();
    std::set<std::int64_t> current;
    for (const auto& [id, title] : tg.chats()) current.insert(id);
    std::stable_sort(pairs.begin(), pairs.end(),
                     [&current](const auto& a, const auto& b) { return current.count(a.first) > current.count(b.first); });
    for (const auto& [id, title] : pairs) {
        auto* item = new QListWidgetItem(title, groups);  // plain text: titles are the groups' own
        item->setData(Qt::UserRole, QVariantList{QVariant::fromValue<qlonglong>(id), title});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(current.count(id) ? Qt::Checked : Qt::Unchecked);
    }
    for (QWidget* w : {api_id, api_hash, phone, code, password}) form->setRowVisible(w, false);
    qr->hide();
    for (QPushButton* b : {qr_btn, phone_btn, own_btn, app_key_btn}) b->hide();
    btn->show();
    form->setRowVisible(groups, true);
    status->setText(QStringLiteral("מחובר ✔  סמן את כל הקבוצות והערוצים שמהם לחפש שירים."));
    btn->setText(QStringLiteral("שמור והתחל סריקה"));
    step = QStringLiteral("group");
    groups_ready_ = true;
    return true;
}

void TelegramDialog::_groups_after_login() {
    if (show_groups()) return;
    // Logged in, but the list could not be read: the main button tries the list again rather
    // than repeating a login step Telegram would now refuse.
    if (_qr_timer) _qr_timer->stop();
    qr->hide();
    for (QPushButton* b : {qr_btn, phone_btn, own_btn, app_key_btn}) b->hide();
    btn->setText(QStringLiteral("נסה שוב לטעון את הקבוצות"));
    btn->show();
    step = QStringLiteral("group");
    groups_ready_ = false;
}

void TelegramDialog::use_own_keys() {
    if (busy()) return;
    if (_qr_timer) _qr_timer->stop();
    easy = false;
    step = QStringLiteral("send_code");
    intro->setText(tg_dialog::INTRO +
                   QStringLiteral("<br><span style='color:#A8987A'>השאר את שני השדות ריקים כדי להשתמש במפתח של התוכנה.</span>"));
    qr->hide();
    for (QWidget* w : {api_id, api_hash, phone}) form->setRowVisible(w, true);
    api_id->setFocus();
    btn->setText(QStringLiteral("שלח קוד"));
    btn->show();
    qr_btn->show();
    phone_btn->hide();
    own_btn->hide();
    app_key_btn->show();
    status->setText(QStringLiteral("הקלד את המפתח שלך ואת מספר הטלפון, או לחץ 'התחבר עם QR'."));
}

void TelegramDialog::use_app_keys() {
    if (busy()) return;
    settings.set("tg_api_id", "");
    settings.set("tg_api_hash", "");
    api_id->clear();
    api_hash->clear();
    easy = true;
    intro->setText(tg_dialog::INTRO_EASY);
    for (QWidget* w : {api_id, api_hash, phone}) form->setRowVisible(w, false);
    app_key_btn->hide();
    own_btn->show();
    start_qr();
}

void TelegramDialog::_link(const QString& url) {
    if (url == QLatin1String("guide:tg")) {
        brand::open_guide();
        return;
    }
    if (url.startsWith(QLatin1String("https://"))) {
        QDesktopServices::openUrl(QUrl(url));
        return;
    }
    qCWarning(lcTgDialog, "telegram dialog: link not opened: %s", qUtf8Printable(url));
}

}  // namespace quarlo
