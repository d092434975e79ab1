#pragma once
// The Telegram connection window: logs the DJ's own Telegram account in on this computer (a QR
// code scanned by the phone, or phone number, code and two-step password) with the program's
// application key or one of the DJ's own, and takes the choice of groups whose songs to index.
// It does no Telegram work itself: every step is a coroutine of the Telegram source, waited for
// under a wait cursor at most `call_seconds`; only the wait for a QR scan never blocks.
#include "telegram/telegram_source.h"
#include "telegram/tg_dialog_rules.h"

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>

class QFormLayout;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTimer;

namespace quarlo {

class Settings;

namespace tg_dialog {

// Rich text; lines separated by "<br>".
extern const QString INTRO;
extern const QString INTRO_EASY;
extern const QString QR_HELP;
// Telegram's developer site, where a DJ makes an own application key.
extern const QString DEV_HOST;

// The QR code of `text` drawn black on white, `size` pixels square; a null pixmap when the text
// cannot be encoded.
QPixmap qr_pixmap(const QString& text, int size = 220);

}  // namespace tg_dialog

class TelegramDialog : public QDialog {
    Q_OBJECT
public:
    explicit TelegramDialog(TelegramSource& tg, Settings& settings, QWidget* parent = nullptr);
    ~TelegramDialog() override;

    TelegramSource& tg;
    Settings& settings;
    // How long one login step may take; tests shorten it.
    double call_seconds = 90;

    bool easy = false;
    QString step = QStringLiteral("send_code");

    QLabel* intro = nullptr;
    QLineEdit* api_id = nullptr;
    QLineEdit* api_hash = nullptr;
    QLineEdit* phone = nullptr;
    QLineEdit* code = nullptr;
    QLineEdit* password = nullptr;
    QListWidget* groups = nullptr;
    QLabel* code_label = nullptr;
    QLabel* pw_label = nullptr;
    QLabel* group_label = nullptr;
    QFormLayout* form = nullptr;
    QLabel* qr = nullptr;
    QLabel* status = nullptr;
    QPushButton* btn = nullptr;
    QPushButton* qr_btn = nullptr;
    QPushButton* phone_btn = nullptr;
    QPushButton* own_btn = nullptr;
    QPushButton* app_key_btn = nullptr;
    QTimer* _qr_timer = nullptr;
    std::optional<telegram::Future<QString>> _qr_future;

    // Runs one login coroutine on the Telegram thread and waits for it under a wait cursor, the
    // window's buttons off meanwhile. A failure is logged, shown in red unless `quiet`, and
    // thrown on, so the calling step ends there.
    template <class T>
    T _run(std::function<telegram::Task<T>()> coro, bool quiet = false) {
        if constexpr (std::is_void_v<T>) {
            _wait([&] { tg.call<void>(std::move(coro), call_seconds); }, quiet);
        } else {
            std::optional<T> out;
            _wait([&] { out.emplace(tg.call<T>(std::move(coro), call_seconds)); }, quiet);
            return std::move(*out);
        }
    }
    // The typed own key, checked and stored; true when some application key is in force.
    bool _keys_ok();
    // True while a login step waits for Telegram.
    bool busy() const { return busy_ > 0; }
    // The user's text of a failed step.
    QString error_text(std::exception_ptr error) const;

public Q_SLOTS:
    void next_step();
    void use_phone();
    void reject() override;
    void start_qr();
    void _poll_qr();
    // Lists the account's groups and moves to the group step; false (the reason shown) when the
    // list cannot be read.
    bool show_groups();
    void use_own_keys();
    void use_app_keys();
    void _link(const QString& url);

private:
    void _wait(const std::function<void()>& job, bool quiet);
    void _set_buttons_enabled(bool on);
    void _set_status_error(const QString& text);
    // Puts a new code on screen; false (and a red line) when it cannot be drawn.
    bool _show_code(const QString& url);
    // After a successful login: the group step, or, when the list cannot be read, a main button
    // that tries the list again.
    void _groups_after_login();

    int busy_ = 0;
    bool groups_ready_ = false;
};

}  // namespace quarlo
