// The connection window itself: its layout and two modes, the phone route, the waits for the
// Telegram thread with their error texts, the own-key check and the save of the group choice.
// The QR route is in tg_dialog_qr.cpp, the group list, the key switch and the links in
// tg_dialog_groups.cpp.
#include "telegram/tg_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "telegram/tg_dialog_log.h"
#include "telegram/tg_errors.h"
#include "telegram/tgkeys.h"
#include "util/log.h"

#include <QApplication>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcTgDialog, "quarlo.tg_dialog")

namespace quarlo {

namespace tg_dialog {

const QString DEV_HOST = QStringLiteral("my.telegram.org");

const QString INTRO = QStringLiteral(
    "<b>שלב 1 — מפתח API (פעם אחת בלבד)</b><br>"
    "1. היכנס ל-<a href='https://my.telegram.org'>my.telegram.org</a> עם מספר הטלפון שלך.<br>"
    "2. לחץ <b>API development tools</b>.<br>"
    "3. מלא <b>App title</b>: DJ Sorvane, <b>Short name</b>: quarlo, Platform: Desktop ← <b>Create application</b>.<br>"
    "4. העתק לכאן את <b>App api_id</b> ואת <b>App api_hash</b>.<br>"
    "<a href='guide:tg'>📘 מדריך מצולם, צעד אחר צעד</a><br>"
    "<span style='color:#A8987A'>הפרטים נשמרים רק במחשב שלך.</span>");

const QString INTRO_EASY = QStringLiteral(
    "<b>חיבור לטלגרם — סריקה אחת מהטלפון</b><br>"
    "התוכנה מתחברת לחשבון הטלגרם <b>שלך</b>, כדי לחפש שירים בקבוצות שאתה חבר בהן.<br>"
    "<span style='color:#A8987A'>החיבור נשמר רק במחשב שלך.</span>");

const QString QR_HELP = QStringLiteral(
    "<b>סרוק עם הטלפון:</b> בטלגרם ← <b>הגדרות</b> ← <b>מכשירים</b> ← <b>חבר מכשיר שולחני</b> "
    "(Link Desktop Device), וכוון את המצלמה לקוד. בלי קוד ובלי SMS.");

}  // namespace tg_dialog

using namespace tg_dialog;

namespace {

QLineEdit* left_to_right(QLineEdit* edit) {
    edit->setLayoutDirection(Qt::LeftToRight);
    return edit;
}

bool is_key_refusal(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const telegram::TgError& e) {
        return tgkeys::BAD_ERRORS().contains(e.kind);
    } catch (...) {
        return false;
    }
}

// Where Telegram sent the code, as the status line tells it.
QString code_place(const QString& how) {
    if (how == QLatin1String("app")) return QStringLiteral("באפליקציית טלגרם (הודעה מ-'Telegram' בטלפון או במחשב, לא SMS)");
    if (how == QLatin1String("sms")) return QStringLiteral("ב-SMS לטלפון שלך");
    if (how == QLatin1String("call")) return QStringLiteral("בשיחת טלפון");
    if (how == QLatin1String("email")) return QStringLiteral("למייל של חשבון הטלגרם שלך");
    return QString();
}

}  // namespace

TelegramDialog::TelegramDialog(TelegramSource& tg_, Settings& settings_, QWidget* parent)
    : QDialog(parent), tg(tg_), settings(settings_) {
    setWindowTitle(brand::APP_NAME + QStringLiteral(" — חיבור לטלגרם"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(520);

    easy = !tgkeys::own(settings) && tgkeys::has_app_keys();

    intro = new QLabel(easy ? INTRO_EASY : INTRO, this);
    intro->setTextFormat(Qt::RichText);
    intro->setWordWrap(true);
    intro->setOpenExternalLinks(false);
    connect(intro, &QLabel::linkActivated, this, &TelegramDialog::_link);

    api_id = left_to_right(new QLineEdit(settings.text("tg_api_id"), this));
    api_hash = left_to_right(new QLineEdit(settings.text("tg_api_hash"), this));
    // A key is no password, but it is shown only while it is typed.
    api_hash->setEchoMode(QLineEdit::PasswordEchoOnEdit);
    phone = left_to_right(new QLineEdit(this));
    phone->setPlaceholderText(QStringLiteral("+972501234567"));
    code = left_to_right(new QLineEdit(this));
    password = new QLineEdit(this);
    password->setEchoMode(QLineEdit::Password);
    groups = new QListWidget(this);
    groups->setMinimumHeight(260);
    code_label = new QLabel(QStringLiteral("קוד מטלגרם:"), this);
    pw_label = new QLabel(QStringLiteral("סיסמת אימות דו-שלבי:"), this);
    group_label = new QLabel(QStringLiteral("קבוצות:"), this);

    form = new QFormLayout;
    form->addRow(QStringLiteral("api_id:"), api_id);
    form->addRow(QStringLiteral("api_hash:"), api_hash);
    form->addRow(QStringLiteral("מספר טלפון:"), phone);
    form->addRow(code_label, code);
    form->addRow(pw_label, password);
    form->addRow(group_label, groups);

    qr = new QLabel(this);
    qr->setAlignment(Qt::AlignCenter);
    qr->hide();
    status = new QLabel(this);
    status->setTextFormat(Qt::RichText);
    status->setWordWrap(true);

    btn = new QPushButton(QStringLiteral("שלח קוד"), this);
    btn->setDefault(true);
    connect(btn, &QPushButton::clicked, this, &TelegramDialog::next_step);
    qr_btn = new QPushButton(QStringLiteral("📱 התחבר עם QR (בלי קוד)"), this);
    connect(qr_btn, &QPushButton::clicked, this, &TelegramDialog::start_qr);
    phone_btn = new QPushButton(QStringLiteral("📞 התחבר עם מספר טלפון במקום"), this);
    connect(phone_btn, &QPushButton::clicked, this, &TelegramDialog::use_phone);
    phone_btn->hide();
    own_btn = new QPushButton(QStringLiteral("🔑 מפתח עצמי (מתקדם)"), this);
    own_btn->setFlat(true);
    connect(own_btn, &QPushButton::clicked, this, &TelegramDialog::use_own_keys);
    own_btn->setVisible(easy);
    app_key_btn = new QPushButton(QStringLiteral("↩ חזור למפתח של התוכנה"), this);
    app_key_btn->setFlat(true);
    connect(app_key_btn, &QPushButton::clicked, this, &TelegramDialog::use_app_keys);
    app_key_btn->setVisible(!easy && tgkeys::has_app_keys());
    auto* cancel = new QPushButton(QStringLiteral("ביטול"), this);
    connect(cancel, &QPushButton::clicked, this, &TelegramDialog::reject);

    auto* row = new QHBoxLayout;
    for (QPushButton* b : {btn, qr_btn, phone_btn, own_btn, app_key_btn}) row->addWidget(b);
    row->addStretch(1);
    row->addWidget(cancel);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(intro);
    layout->addLayout(form);
    layout->addWidget(qr);
    layout->addWidget(status);
    layout->addLayout(row);

    for (QWidget* w : {static_cast<QWidget*>(code), static_cast<QWidget*>(password), static_cast<QWidget*>(groups)})
        form->setRowVisible(w, false);
    step = QStringLiteral("send_code");
    if (easy) {
        for (QWidget* w : {api_id, api_hash, phone}) form->setRowVisible(w, false);
        btn->hide();
        qr_btn->hide();
        phone_btn->show();
    }

    if (tgkeys::keys(settings)) {
        try {
            if (_run<bool>([src = &tg] { return src->is_authorized(); }, true)) show_groups();
        } catch (...) {
            // Not known to be logged in: the window opens on its first step.
        }
    }
    if (easy && step != QLatin1String("group")) QTimer::singleShot(0, this, &TelegramDialog::start_qr);
}

TelegramDialog::~TelegramDialog() = default;

void TelegramDialog::_wait(const std::function<void()>& job, bool quiet) {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    ++busy_;
    _set_buttons_enabled(false);
    // Clicks and keys that piled up during the wait reach the window after it, while its buttons
    // are still off: a double click sends one code, not a code and then an empty sign-in.
    const auto settle = [this] {
        QGuiApplication::restoreOverrideCursor();
        QApplication::processEvents();
        if (--busy_ == 0) _set_buttons_enabled(true);
    };
    try {
        job();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log::error_current(lcTgDialog(), QStringLiteral("telegram dialog"));
        // The source tests the key before anything else, so a refused key surfaces in the quiet
        // login check; kept quiet it would leave the DJ pressing a button that does nothing.
        if (!quiet || is_key_refusal(error)) _set_status_error(error_text(error));
        settle();
        throw;
    }
    settle();
}

void TelegramDialog::_set_buttons_enabled(bool on) {
    for (QPushButton* b : {btn, qr_btn, phone_btn, own_btn, app_key_btn}) b->setEnabled(on);
}

void TelegramDialog::_set_status_error(const QString& text) {
    status->setText(QStringLiteral("<span style='color:#e5484d'>") + text.toHtmlEscaped() + QStringLiteral("</span>"));
}

QString TelegramDialog::error_text(std::exception_ptr error) const {
    const QString fallback = QStringLiteral("שגיאה: ");
    try {
        std::rethrow_exception(error);
    } catch (const telegram::TgError& e) {
        const QString& k = e.kind;
        if (k == QLatin1String("PhoneNumberInvalidError")) return QStringLiteral("מספר הטלפון לא תקין. נסה בפורמט \u200E+972501234567");
        if (k == QLatin1String("PhoneCodeInvalidError")) return QStringLiteral("הקוד לא נכון. בדוק שוב בטלגרם.");
        if (k == QLatin1String("PhoneCodeExpiredError")) return QStringLiteral("הקוד פג תוקף. סגור את החלון ונסה שוב.");
        if (k == QLatin1String("PasswordHashInvalidError")) return QStringLiteral("סיסמת האימות הדו-שלבי לא נכונה.");
        if (k == QLatin1String("ApiIdInvalidError"))
            return easy ? QStringLiteral("מפתח האפליקציה של התוכנה לא התקבל בטלגרם. כתבו לנו בוואטסאפ.")
                        : QStringLiteral("ה-api_id או ה-api_hash לא נכונים. העתק אותם שוב מ-") + DEV_HOST + QLatin1Char('.');
        if (k == QLatin1String("FloodWaitError")) return QStringLiteral("טלגרם ביקש להמתין קצת לפני ניסיון נוסף.");
        if (k == QLatin1String("SendCodeUnavailableError"))
            return QStringLiteral("הקוד כבר נשלח — לאפליקציית טלגרם, לא ב-SMS. פתח את טלגרם (בטלפון או במחשב) וחפש הודעה מ-'Telegram'. "
                                  "אל תבקש שוב, טלגרם מגביל.");
        return fallback + QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        return fallback + QString::fromUtf8(e.what());
    } catch (...) {
        return fallback + QStringLiteral("unknown error");
    }
}

bool TelegramDialog::_keys_ok() {
    if (easy) return true;
    const QString id = api_id->text().trimmed();
    const QString hash = api_hash->text().trimmed();
    if (id.isEmpty() && hash.isEmpty() && tgkeys::has_app_keys()) {
        settings.set("tg_api_id", "");
        settings.set("tg_api_hash", "");
        return true;
    }
    // The same test the source applies when it reads the key back, so nothing is stored that
    // would later be ignored.
    if (!tgkeys::parse(id + QLatin1Char(':') + hash)) {
        status->setText(QStringLiteral("צריך למלא קודם api_id (מספר) ו-api_hash."));
        return false;
    }
    settings.set("tg_api_id", id.toStdString());
    settings.set("tg_api_hash", hash.toStdString());
    return true;
}

void TelegramDialog::next_step() {
    if (busy()) return;
    try {
        TelegramSource* src = &tg;
        if (step == QLatin1String("send_code")) {
            const QString number = normalize_phone(phone->text());
            phone->setText(number);
            if (number.size() < 8) {
                status->setText(QStringLiteral("צריך למלא מספר טלפון."));
                return;
            }
            if (!_keys_ok()) return;
            bool logged_in = false;
            try {
                logged_in = _run<bool>([src] { return src->is_authorized(); }, true);
            } catch (...) {
                return;
            }
            if (logged_in) {
                show_groups();
                return;
            }
            const QString how = _run<QString>([src, number] { return src->send_code(number); });
            form->setRowVisible(code, true);
            code->setFocus();
            status->setText(QStringLiteral("טלגרם שלח לך קוד ") + code_place(how) + QStringLiteral(". הקלד אותו כאן."));
            btn->setText(QStringLiteral("התחבר"));
            step = QStringLiteral("code");
        } else if (step == QLatin1String("code")) {
            const QString number = normalize_phone(phone->text());
            const QString typed = code->text().trimmed();
            const QString res = _run<QString>([src, number, typed] { return src->sign_in(number, typed); });
            if (res == QLatin1String("password")) {
                form->setRowVisible(password, true);
                password->setFocus();
                status->setText(QStringLiteral("לחשבון שלך יש אימות דו-שלבי. הקלד את הסיסמה שלך בטלגרם."));
                step = QStringLiteral("password");
            } else {
                _groups_after_login();
            }
        } else if (step == QLatin1String("password")) {
            const QString typed = password->text();
            _run<void>([src, typed] { return src->sign_in_password(typed); });
            _groups_after_login();
        } else if (step == QLatin1String("group")) {
            if (!groups_ready_) {
                show_groups();
                return;
            }
            TelegramSource::Groups chosen;
            for (int i = 0; i < groups->count(); ++i) {
                const QListWidgetItem* item = groups->item(i);
                if (item->checkState() != Qt::Checked) continue;
                const QVariantList pair = item->data(Qt::UserRole).toList();
                if (pair.size() != 2) continue;
                chosen.emplace_back(pair[0].toLongLong(), pair[1].toString());
            }
            if (chosen.empty()) {
                status->setText(QStringLiteral("סמן לפחות קבוצה אחת."));
                return;
            }
            tg.set_chats(chosen);
            tg.chat_changed();
            accept();
        }
    } catch (...) {
        // Already shown in the status line, or logged, by the wait that failed.
    }
}

void TelegramDialog::use_phone() {
    step = QStringLiteral("send_code");
    if (_qr_timer) _qr_timer->stop();
    qr->hide();
    form->setRowVisible(phone, true);
    phone->setFocus();
    btn->setText(QStringLiteral("שלח קוד"));
    btn->show();
    phone_btn->hide();
    qr_btn->show();
    status->setText(QStringLiteral("הקלד את מספר הטלפון של חשבון הטלגרם שלך ולחץ 'שלח קוד'."));
}

void TelegramDialog::reject() {
    if (_qr_timer) _qr_timer->stop();
    QDialog::reject();
}

}  // namespace quarlo
