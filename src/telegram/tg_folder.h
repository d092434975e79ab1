#pragma once
// Where a downloaded song lands: the folder the user chose while songs can be saved there, else
// an automatic folder ("D:\הורדות\Quarlo - טלגרם" on a real internal D: drive with room, or
// "Quarlo - טלגרם" in the user's Downloads folder). Folder checks can hang on a sleeping disk or
// a dead share, so a check runs on a thread of its own and the caller gets an answer within a
// deadline; asking again for the same check and path joins the running one.
#include "telegram/tg_loop.h"
#include "telegram/tg_task.h"

#include <QString>
#include <QVariant>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace quarlo::telegram {

inline constexpr std::int64_t MIN_FREE = 5368709120LL;

// The automatic folder on the system drive: the home folder's Downloads, "Quarlo - טלגרם".
QString HOME_DIR();
// The automatic folder on drive D: ("" where there is no drive D:).
QString D_DIR();

bool _d_drive_ok();
QString auto_dir();
// The automatic folder, created when needed; throws when the home variant cannot be created.
QString download_dir();
// "" (songs can be saved there), "missing" or "readonly".
QString folder_problem(const QString& path);

// A check: a name that tells two checks apart, and the function (none: no answer).
struct Check {
    QString id;
    std::function<std::optional<QVariant>(const QString&)> fn;
};
Check folder_problem_check();
Check is_dir_check();

// One running check of a function and a path.
class _Check {
public:
    static std::shared_ptr<_Check> start(const Check& check, const QString& path);
    // What remains of a deadline of `seconds` counted from the start of the check.
    double left(double seconds) const;
    bool wait(double seconds);
    bool done() const { return done_.load(); }
    std::optional<QVariant> result() const;

    const std::pair<QString, QString> key;
    const double started;

private:
    _Check(std::pair<QString, QString> key, double started) : key(std::move(key)), started(started) {}
    void run(const Check& check, const QString& path);

    static std::mutex _lock;
    static std::map<std::pair<QString, QString>, std::shared_ptr<_Check>> _running;
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::atomic<bool> done_{false};
    std::optional<QVariant> result_;
};

// The check's answer within the deadline, else `late`. Blocks the caller at most that long.
QVariant in_time(const Check& check, const QString& path, QVariant late, double seconds = 2);
// The same on the loop: it looks every 10 ms and lets other coroutines run meanwhile.
Task<QVariant> in_time_async(Loop& loop, Check check, QString path, QVariant late, double seconds = 15);

}  // namespace quarlo::telegram
