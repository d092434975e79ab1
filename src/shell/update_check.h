#pragma once
// The version check of the tester profile: once in the background at start-up, again when the
// Telegram login changes, and whenever the user asks in the settings window. A newer release goes
// to the updater's question: an automatic check offers one release at most once a day, a check
// the user asked for offers it every time and reports its outcome in one line of the settings
// window. The check runs on a worker thread; everything else here runs on the UI thread.
#include <QDate>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarlo {

class Settings;

// One check's result. A failed check the user asked for carries only `error` and `manual`.
struct CheckResult {
    std::optional<nlohmann::ordered_json> latest;  // a newer release, or none
    bool manual = false;
    QString error;                                 // the ServerError code of a failed manual check
};

// Carries a check's result from its worker thread to the UI thread.
class ServerSignals : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void checked(const quarlo::CheckResult& result);
};

class UpdateCheck : public QObject {
    Q_OBJECT
public:
    struct Deps {
        Settings& settings;
        // The updater's question; `manual` when the user asked for the check that found it (then
        // it is asked at once, else it waits like every question nobody asked for).
        std::function<void(const nlohmann::ordered_json& latest, bool manual)> offer;
        // The offer waits while this holds: the start-up splash shows.
        std::function<bool()> hold;
        bool store = false;                                               // updates come from the store
        // Runs `ask` once the DJ leaves the search window alone, at most one such question waiting
        // (the shell's quiet spell); `ask` may run again when its box stepped back. Empty: at once.
        std::function<void(std::function<void()> ask)> wait_quiet;
    };
    explicit UpdateCheck(Deps deps);

    // The check itself (worker thread): emits `checked` with its result, or nothing when an
    // automatic check failed. Never throws.
    void server_check(bool manual = false);
    // Starts server_check on a new worker thread.
    void start_check(bool manual = false);
    // A check the user asked for: its outcome goes to `write` unless `owner` (the window the
    // writer belongs to) is gone by then.
    void check_update_now(std::function<void(const QString&)> write, QObject* owner = nullptr);
    void on_server_check(const CheckResult& res);
    void offer_update(const nlohmann::ordered_json& latest, bool manual);

    ServerSignals server_sig;
    // Today's date for the once-a-day rule; tests move it.
    std::function<QDate()> today = [] { return QDate::currentDate(); };
    // How start_check runs the check; tests run it in place.
    std::function<void(std::function<void()>)> run_in_background;

private:
    // The question of an offer nobody asked for, when its quiet spell comes (or comes again).
    void ask_waiting();

    Deps d_;
    // The newest release a background check found that no box has shown yet, and the one the
    // background offer showed last (shown again when its box stepped back). The DJ's own check
    // drops either when it offers that release or a newer one.
    std::optional<nlohmann::ordered_json> found_;
    std::optional<nlohmann::ordered_json> shown_;
    // The writer of the last check the user asked for, and the window it belongs to.
    struct Writer {
        std::function<void(const QString&)> fn;
        QPointer<QObject> owner;
        bool owned = false;
    };
    std::optional<Writer> update_cb_;
};

}  // namespace quarlo

Q_DECLARE_METATYPE(quarlo::CheckResult)
