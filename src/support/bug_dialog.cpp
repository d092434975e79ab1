#include "support/bug_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "os/sysutil.h"
#include "server/server.h"
#include "util/log.h"
#include "util/worker.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

Q_DECLARE_LOGGING_CATEGORY(lcBugDialog)

namespace quarlo {

BugDialog::BugDialog(Settings& settings, const QString& text) : BugDialog(settings, text, bug_report::grab_all_screens()) {}

BugDialog::BugDialog(Settings& settings, const QString& text, std::optional<QImage> picture)
    : QDialog(nullptr), shot(std::move(picture)), settings(settings) {
    build(text);
}

void BugDialog::build(const QString& initial) {
    setWindowTitle(brand::APP_NAME + QStringLiteral(" · שלח תקלה"));
    setWindowIcon(brand::app_icon());
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(560);
    auto* lay = new QVBoxLayout(this);
    lay->addWidget(new QLabel(QStringLiteral("מה קרה? (מה לחצת, מה ציפית שיקרה, ומה קרה בפועל)")));
    text = new QPlainTextEdit;
    text->setPlaceholderText(QStringLiteral("למשל: לחצתי Shift+← על שיר והוא לא נטען לדק A. בשורה למטה היה כתוב…"));
    text->setMinimumHeight(110);
    text->setPlainText(initial);
    lay->addWidget(text);
    use_shot = new QCheckBox(QStringLiteral("לצרף צילום של המסך (כמו בתמונה)"));
    use_shot->setChecked(bool(shot));
    use_shot->setEnabled(bool(shot));
    lay->addWidget(use_shot);
    if (shot) {
        auto* preview = new QLabel;
        preview->setPixmap(QPixmap::fromImage(shot->scaledToWidth(520, Qt::SmoothTransformation)));
        preview->setAlignment(Qt::AlignCenter);
        lay->addWidget(preview);
    }
    auto* note = new QLabel(QStringLiteral("יצורף גם יומן התוכנה (בלי שמות קבצים ובלי שם המשתמש). לא נשלח כלום עד שלוחצים \"שלח\"."));
    note->setWordWrap(true);
    lay->addWidget(note);
    msg = new QLabel;
    msg->setWordWrap(true);
    lay->addWidget(msg);
    auto* row = new QHBoxLayout;
    send_btn = new QPushButton(QStringLiteral("שלח"));
    send_btn->setDefault(true);
    connect(send_btn, &QPushButton::clicked, this, &BugDialog::send);
    auto* cancel = new QPushButton(QStringLiteral("ביטול"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(send_btn);
    row->addWidget(cancel);
    row->addStretch(1);
    lay->addLayout(row);
}

void BugDialog::send() {
    try {
        const bool with_shot = use_shot->isChecked() && shot;
        if (text->toPlainText().trimmed().isEmpty() && !with_shot) {
            msg->setText(QStringLiteral("כתוב בכמה מילים מה קרה."));
            return;
        }
        if (!server::ready()) {
            msg->setText(bug_dialog::NO_SERVER);
            return;
        }
        // The body first: should building it fail, the button stays usable and the words stay.
        bug_report::Json body = bug_report::body(text->toPlainText(), settings, with_shot ? shot : std::nullopt);
        send_btn->setEnabled(false);
        msg->setText(QStringLiteral("שולח…"));
        QPointer<BugDialog> self(this);
        worker::start_worker(QStringLiteral("bug-report"), [self, body = std::move(body), send = sender] {
            const QString err = send(body);
            // A window closed meanwhile lets the answer go.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [self, err] {
                    if (self) self->on_done(err);
                },
                Qt::QueuedConnection);
        });
    } catch (...) {
        log::error_current(lcBugDialog(), QStringLiteral("bug report: building the report"));
        msg->setText(QStringLiteral("השליחה לא הצליחה. נסה שוב בעוד דקה."));
        send_btn->setEnabled(true);
    }
}

void BugDialog::on_done(const QString& err) {
    if (err.isEmpty()) {
        qCInfo(lcBugDialog).noquote() << "bug report sent";
        msg->setText(QStringLiteral("נשלח ✔ תודה! המפתח יקבל את זה עכשיו."));
        send_btn->setText(QStringLiteral("סגור"));
        send_btn->setEnabled(true);
        send_btn->disconnect();
        connect(send_btn, &QPushButton::clicked, this, &QDialog::accept);
        return;
    }
    qCInfo(lcBugDialog).noquote() << QStringLiteral("bug report failed: %1").arg(err);
    const auto it = server::ERRORS.find(err);
    msg->setText(it != server::ERRORS.end() ? it->second : QStringLiteral("השליחה לא הצליחה. נסה שוב בעוד דקה."));
    send_btn->setEnabled(true);
}

namespace bug_dialog {

void open_dialog(Settings& settings, const QString& text) {
    BugDialog dlg(settings, text);
    dlg.show();
    dlg.raise();
    try {
        sysutil().activate_widget(dlg);
    } catch (...) {
    }
    dlg.exec();
}

}  // namespace bug_dialog
}  // namespace quarlo
