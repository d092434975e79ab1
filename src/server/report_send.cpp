// The sending loop: the waiting reports leave the outbox oldest first, one at a time, and each
// file goes only once its report was delivered.
#include "server/report.h"

#include "core/settings.h"
#include "server/server.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <functional>

namespace {
QUARLO_LOGGER(lcSender, "quarlo.report")
}

namespace quarlo {

void Reporter::_send_all() {
    std::unique_lock held(lock_, std::try_to_lock);
    if (!held.owns_lock()) return;

    const QDir outbox(report::OUTBOX());
    QStringList names = outbox.entryList({QStringLiteral("*.json")}, QDir::Files);
    if (names.isEmpty()) return;
    std::sort(names.begin(), names.end());  // end times: the oldest session first

    // One exchange with the mailbox; false, logged and with the server's Retry-After kept, when
    // it failed: every file waits for a later run.
    const auto exchange = [this](const char* failure, const std::function<void()>& fn) {
        try {
            fn();
            return true;
        } catch (const ServerError& e) {
            if (e.retry_after) {
                std::lock_guard hold(wait_mutex_);
                not_before_ = now().addMSecs(qint64(*e.retry_after * 1000.0));
                qCInfo(lcSender, "report: the server asks to wait %.0f s", *e.retry_after);
            }
            qCInfo(lcSender, "report: %s (%s), will retry", failure, e.what());
        } catch (const std::exception& e) {
            qCInfo(lcSender, "report: %s (%s), will retry", failure, e.what());
        }
        return false;
    };

    Switches sw;
    if (!exchange("mailbox not reachable", [&] { sw = mailbox->owner_switches(); })) return;
    // The Telegram identity switch acts even when reports are switched off.
    try {
        report::_apply_tg(settings, sw, mailbox->trusted());
    } catch (...) {
        log::error_current(lcSender(), QStringLiteral("report: tg switch"));
    }
    const auto reports = sw.find(QStringLiteral("reports"));
    if (reports != sw.end() && reports->second == QLatin1String("off")) return;

    for (const QString& name : names) {
        const QString path = outbox.filePath(name);
        Json rep;
        QString caption;
        try {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error(f.errorString().toStdString());
            rep = Json::parse(f.readAll().toStdString());
            if (!rep.is_object()) throw std::invalid_argument("not a JSON object");
            caption = report::caption(rep);
        } catch (const std::exception& e) {
            // One broken file must not hold back every report behind it.
            const bool moved = QFile::rename(path, path + QStringLiteral(".bad"));
            qCWarning(lcSender, "report: %s set aside (%s)%s", qUtf8Printable(name), e.what(),
                      moved ? "" : ", but it could not be renamed");
            continue;
        }
        rep.erase("played");  // a report never goes out with song lists
        rep.erase("loaded");
        if (!exchange("send failed", [&] { mailbox->send(rep, caption); })) return;
        if (!QFile::remove(path)) {
            qCCritical(lcSender, "report: %s was sent but cannot be deleted", qUtf8Printable(name));
            continue;
        }
        qCInfo(lcSender, "report sent: %s", qUtf8Printable(name));
    }
}

}  // namespace quarlo
