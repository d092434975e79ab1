// The QR route of the connection window: a login link drawn as a code, watched every 500 ms
// without blocking for the phone's scan, replaced in place when it expires.
#include "telegram/tg_dialog.h"

#include "telegram/tg_dialog_log.h"
#include "util/log.h"

#include <QFormLayout>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace quarlo {

namespace tg_dialog {

// Draws one pixel per module and enlarges afterwards, so a code 25 modules wide with its quiet
// zone starts as a 25 by 25 image. A null pixmap is the only failure signal, and _show_code tests
// for it.
QPixmap qr_pixmap(const QString& text, int size) {
    const std::optional<QrMatrix> m = qr_matrix(text);
    if (!m) return QPixmap();
    const int n = int(m->size());
    QImage image(n, n, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("white")));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            if ((*m)[std::size_t(y)][std::size_t(x)]) image.setPixel(x, y, 0xFF000000u);
    // Nearest-neighbour keeps every module a block of pure black or pure white.
    return QPixmap::fromImage(image.scaled(size, size, Qt::KeepAspectRatio, Qt::FastTransformation));
}

}  // namespace tg_dialog

// On failure the picture already in the label stays and the error goes to the status line. The
// timer is left alone, so each caller has to stop it itself.
bool TelegramDialog::_show_code(const QString& url) {
    const QPixmap pm = tg_dialog::qr_pixmap(url);
    if (pm.isNull()) {
        qCCritical(lcTgDialog, "telegram qr: the login link (%lld characters) cannot be drawn as a code",
                   static_cast<long long>(url.size()));
        _set_status_error(QStringLiteral("שגיאה: לא ניתן לצייר את קוד ה-QR. התחבר עם מספר טלפון."));
        return false;
    }
    qr->setPixmap(pm);
    return true;
}

void TelegramDialog::start_qr() {
    if (busy()) return;
    try {
        if (!_keys_ok()) return;
        // The jobs capture the source pointer instead of the dialog, so none of them touches a
        // widget.
        TelegramSource* src = &tg;
        if (_run<bool>([src] { return src->is_authorized(); }, true)) {
            show_groups();
            return;
        }
        // No link means the account is already logged in, so the window goes straight to the
        // groups.
        const std::optional<QString> url = _run<std::optional<QString>>([src] { return src->qr_start(); });
        if (!url) {
            show_groups();
            return;
        }
        // Drawn before any widget changes: when it fails, the phone form stays usable, and a timer
        // left from an earlier code is stopped.
        if (!_show_code(*url)) {
            if (_qr_timer) _qr_timer->stop();
            return;
        }
        qr->show();
        form->setRowVisible(phone, false);
        btn->hide();
        if (easy) {
            qr_btn->hide();
            phone_btn->show();
        }
        status->setText(tg_dialog::QR_HELP);
        step = QStringLiteral("qr");
        _qr_future.reset();  // a wait for an earlier code is never read
        // Built once and reused. A second connect would run _poll_qr twice per tick.
        if (!_qr_timer) {
            _qr_timer = new QTimer(this);
            _qr_timer->setInterval(500);
            connect(_qr_timer, &QTimer::timeout, this, &TelegramDialog::_poll_qr);
        }
        _qr_timer->start();
    } catch (...) {
        // Shown or logged by the wait that failed.
    }
}

// Each tick does one small step: the first submits a wait, later ones only look whether it is
// ready, and the one that finds it ready handles the answer. The window therefore never blocks on
// the scan.
void TelegramDialog::_poll_qr() {
    // Another login route has changed the step, so the timer ends itself here.
    if (step != QLatin1String("qr")) {
        _qr_timer->stop();
        return;
    }
    if (busy()) return;
    TelegramSource* src = &tg;
    if (!_qr_future) {
        _qr_future = tg.submit<QString>([src] { return src->qr_wait(); });
        return;
    }
    if (!_qr_future->ready()) return;
    // The future is copied out and the member cleared before get(), which may throw. Whatever the
    // outcome, no finished wait remains to be read twice.
    const telegram::Future<QString> done = *_qr_future;
    _qr_future.reset();
    QString res;
    try {
        res = done.get();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log::error_current(lcTgDialog(), QStringLiteral("telegram qr"));
        QString text;
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            text = QString::fromUtf8(e.what());
        } catch (...) {
            text = QStringLiteral("unknown error");
        }
        _set_status_error(QStringLiteral("שגיאה: ") + text);
        _qr_timer->stop();
        return;
    }
    // On success the step stays "qr" and the timer keeps running, so the next tick submits a wait
    // for the new code.
    if (res == QLatin1String("expired")) {
        std::optional<QString> url;
        try {
            url = tg.call<std::optional<QString>>([src] { return src->qr_start(); }, call_seconds);
        } catch (...) {
            // The next tick waits on the old code, which answers "expired" again within seconds.
            log::error_current(lcTgDialog(), QStringLiteral("telegram qr refresh"));
            return;
        }
        if (url) {
            if (!_show_code(*url)) _qr_timer->stop();
            return;
        }
        res = QStringLiteral("ok");  // logged in meanwhile
    }
    // Other answers change nothing, and the next tick submits a fresh wait.
    if (res != QLatin1String("ok") && res != QLatin1String("password")) return;
    _qr_timer->stop();
    qr->hide();
    btn->show();
    for (QPushButton* b : {qr_btn, phone_btn, own_btn, app_key_btn}) b->hide();
    if (res == QLatin1String("password")) {
        // The scan alone does not finish this login: the main button now serves the "password"
        // step.
        form->setRowVisible(password, true);
        password->setFocus();
        status->setText(QStringLiteral("סרקת ✔ לחשבון שלך יש אימות דו-שלבי: הקלד את הסיסמה שלך בטלגרם ולחץ התחבר."));
        btn->setText(QStringLiteral("התחבר"));
        step = QStringLiteral("password");
    } else {
        _groups_after_login();
    }
}

}  // namespace quarlo
