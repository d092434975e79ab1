#pragma once
// The windows of the self-update: the new-version question, the download's progress, the
// installing note and the after-update notice. Everything here runs on the UI thread; the
// download itself runs on a worker thread and reports through a small signal carrier.
#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

class QAbstractButton;
class QCoreApplication;

namespace quarlo {

// Carries one download run's reports from its worker thread to the UI thread.
class _Sig : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void progress(int percent);
    void done(const QString& path, const QString& err);
};

class Updater {
public:
    using Json = nlohmann::ordered_json;
    // Shows a question or warning box and answers the button clicked (none when it was closed
    // another way, or when the offer nobody asked for stepped back for the search window). Every
    // box of the updater goes through here; tests answer without a screen.
    using Answerer = std::function<QAbstractButton*(QMessageBox& box)>;

    explicit Updater(QCoreApplication& app);

    // Shows the new-version question; true only when a download was started (or one runs).
    bool offer(const Json& rel);
    // Opens the download dialog and starts the worker; nothing while a download runs.
    void start(const Json& rel);
    // The end of a download run (UI thread).
    void _finish(const QString& path, const QString& err);
    // Starts the installer silently and quits; a refusal is told and the program goes on.
    void run(const QString& path);

    QCoreApplication& app;
    bool busy = false;
    QString version;                       // of the release being downloaded
    QPointer<QProgressDialog> dlg;
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<_Sig> sig;
    QPointer<QProgressDialog> note;

    Answerer ask;
    std::function<bool(const QUrl&)> open_url;
    std::function<void()> quit;  // ends the event loop; the shell's quit sequence follows
    std::function<bool()> can_self_update;
    std::chrono::seconds read_timeout{60};
    // Arms the one-off delay before the installer starts; tests take the call themselves.
    std::function<void(int ms, std::function<void()> fn)> arm;

private:
    void warn(const QString& text);
    Json rel_;  // the release being installed (its page is offered when the installer fails)
};

// The non-modal after-update notice, already shown; it deletes itself when closed, and when it
// steps back for the search window.
QMessageBox* show_updated(const QString& version);

}  // namespace quarlo
