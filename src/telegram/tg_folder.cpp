/*
 * Chooses the folder that songs are saved in and tests folders without letting a dead drive hold
 * up the caller. The automatic choice lies between a folder on D: and one under the home folder;
 * TelegramSource::folder puts the user's choice before both and falls back when it is unusable.
 * Tests that may hang run as a _Check on a worker thread, shared by all callers asking the same
 * question about the same path. Callers wait through in_time or in_time_async and get a stand-by
 * answer when time runs out.
 */
#include "telegram/tg_folder.h"

#include "core/settings.h"
#include "os/sysutil.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_client.h"
#include "telegram/tg_log.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/worker.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <chrono>

namespace quarlo::telegram {

namespace {

bool is_dir(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

std::optional<Drive> drive_d() {
    for (const Drive& d : sysutil().drives().drives())
        if (d.letter.compare(QLatin1String("D:"), Qt::CaseInsensitive) == 0) return d;
    return std::nullopt;
}

}  // namespace

QString HOME_DIR() {
    return QDir::toNativeSeparators(QDir(sysutil().home_folder()).filePath(QStringLiteral("Downloads/Quarlo - טלגרם")));
}

// Empty without a D: drive, which is_dir then treats as no folder.
QString D_DIR() {
    const auto d = drive_d();
    if (!d) return {};
    return QDir::toNativeSeparators(QDir(d->root).filePath(QStringLiteral("הורדות/Quarlo - טלגרם")));
}

// Unknown free space or a failed query counts as no, so D: is chosen only on a clear yes.
bool _d_drive_ok() {
    try {
        const auto d = drive_d();
        if (!d || d->kind != DriveKind::Fixed) return false;
        const auto free = sysutil().drives().free_bytes(d->root);
        return free && *free >= MIN_FREE;
    } catch (const std::exception&) {
        return false;
    }
}

// An existing folder on D: wins, then an existing home folder. Only when neither exists does the
// free space on D: decide. Nothing is created here.
QString auto_dir() {
    const QString d = D_DIR();
    if (is_dir(d) || (!is_dir(HOME_DIR()) && _d_drive_ok())) return d;
    return HOME_DIR();
}

// Follows the same order as auto_dir but creates the folder. If creation on D: fails it goes on to
// the home folder, and it throws only when that fails too.
QString download_dir() {
    const QString d = D_DIR();
    if (is_dir(d)) return d;
    if (!is_dir(HOME_DIR()) && _d_drive_ok()) {
        if (atomic_file::make_dirs(d)) return d;
        qCInfo(lcTelegram, "downloads: can't use %s (%s)", qUtf8Printable(d), "the folder could not be created");
    }
    if (!atomic_file::make_dirs(HOME_DIR())) throw std::runtime_error("cannot create the folder " + HOME_DIR().toStdString());
    return HOME_DIR();
}

// Answers "missing", "readonly" or an empty string for a usable folder. It writes and deletes a
// real file, since permission to write shows only by trying.
QString folder_problem(const QString& path) {
    if (!is_dir(path)) return QStringLiteral("missing");
    const QString probe = QDir(path).filePath(QStringLiteral(".djsorvane_%1_%2.tmp")
                                                  .arg(QCoreApplication::applicationPid())
                                                  .arg(std::chrono::system_clock::now().time_since_epoch().count()));
    QFile f(probe);
    QString error;
    // NewOnly refuses a name that exists, so the probe can never overwrite a file.
    if (!f.open(QIODevice::WriteOnly | QIODevice::NewOnly) || f.write("x", 1) != 1) {
        error = f.errorString();
    }
    f.close();
    // A folder where files can be written but not deleted also counts as "readonly".
    if (error.isEmpty() && !QFile::remove(probe)) error = QStringLiteral("the probe file could not be deleted");
    if (!error.isEmpty()) {
        QFile::remove(probe);
        qCInfo(lcTelegram, "downloads: can't write to %s (%s)", qUtf8Printable(path), qUtf8Printable(error));
        return QStringLiteral("readonly");
    }
    return {};
}

Check folder_problem_check() {
    return {QStringLiteral("folder_problem"), [](const QString& p) -> std::optional<QVariant> { return folder_problem(p); }};
}

Check is_dir_check() {
    return {QStringLiteral("is_dir"), [](const QString& p) -> std::optional<QVariant> { return is_dir(p); }};
}

// --- checks with a deadline ----------------------------------------------------------------------

std::mutex _Check::_lock;
// Holds only checks still running. A repeated question joins the hanging check instead of tying up
// another thread.
std::map<std::pair<QString, QString>, std::shared_ptr<_Check>> _Check::_running;

// A joining caller also takes over the original start time: with a limit of 3 seconds, a check
// already running for 5 leaves no time, and the caller gets the late answer at once.
std::shared_ptr<_Check> _Check::start(const Check& check, const QString& path) {
    std::lock_guard hold(_lock);
    const std::pair<QString, QString> key{check.id, path};
    if (const auto it = _running.find(key); it != _running.end()) return it->second;
    std::shared_ptr<_Check> c(new _Check(key, steady_now()));
    _running[key] = c;
    // The worker's lambda shares ownership, so the check survives even when every caller has given
    // up.
    worker::start_worker(QStringLiteral("folder check"), [c, check, path] { c->run(check, path); });
    return c;
}

// The order is result, removal from the map, then done. Whoever sees done can read the result, and
// a later start() begins a fresh check. The two locks are taken one after the other, never nested,
// so they cannot deadlock.
void _Check::run(const Check& check, const QString& path) {
    std::optional<QVariant> r;
    try {
        if (check.fn) r = check.fn(path);
    } catch (...) {
        log::error_current(lcTelegram(), QStringLiteral("folder check"));
        r.reset();
    }
    {
        std::lock_guard hold(mutex_);
        result_ = std::move(r);
    }
    {
        std::lock_guard hold(_lock);
        _running.erase(key);
    }
    {
        // done_ is set under the mutex so that a waiter between its test and its sleep cannot miss
        // the wake-up.
        std::lock_guard hold(mutex_);
        done_ = true;
    }
    cv_.notify_all();
}

double _Check::left(double seconds) const { return std::max(0.0, started + seconds - steady_now()); }

bool _Check::wait(double seconds) {
    std::unique_lock hold(mutex_);
    return cv_.wait_for(hold, std::chrono::duration<double>(seconds), [this] { return done_.load(); });
}

std::optional<QVariant> _Check::result() const {
    std::lock_guard hold(mutex_);
    return result_;
}

// Blocks the calling thread. `late` is returned on a time-out and also when the check threw or
// gave no value.
QVariant in_time(const Check& check, const QString& path, QVariant late, double seconds) {
    const std::shared_ptr<_Check> c = _Check::start(check, path);
    c->wait(c->left(seconds));
    if (c->done())
        if (auto r = c->result()) return *r;
    return late;
}

// Same rules as in_time, but it sleeps in steps of 10 ms so the loop stays free. The path and
// check are taken by value because the coroutine needs them after its first suspension.
Task<QVariant> in_time_async(Loop& loop, Check check, QString path, QVariant late, double seconds) {
    const std::shared_ptr<_Check> c = _Check::start(check, path);
    while (!c->done() && c->left(seconds) > 0) co_await loop.sleep(10);
    if (c->done())
        if (auto r = c->result()) co_return *r;
    co_return late;
}

}  // namespace quarlo::telegram

namespace quarlo {

// A given `problem` is trusted and not tested again, and an empty string in it means the folder is
// fine. Unset, the test runs here and may block.
QString TelegramSource::folder(std::optional<QString> problem) {
    const QString chosen = settings.text("tg_download_dir");
    if (chosen.isEmpty()) return telegram::download_dir();
    const QString p = problem ? *problem : telegram::folder_problem(chosen);
    if (p.isEmpty()) {
        // Once the chosen folder works again, a later failure is announced anew.
        _folder_told = false;
        return chosen;
    }
    const QString automatic = telegram::download_dir();
    // exchange tests and sets in one step, so two downloads failing together give a single notice.
    if (!_folder_told.exchange(true)) {
        Q_EMIT notice(QStringLiteral("אי אפשר לשמור בתיקייה שבחרת (") + chosen + QStringLiteral("). השירים יורדים בינתיים אל ") +
                      automatic);
    }
    return automatic;
}

}  // namespace quarlo
