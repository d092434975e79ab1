#include "shell/update_check.h"

#include "core/settings.h"
#include "server/report.h"
#include "server/server.h"
#include "util/log.h"
#include "util/worker.h"

#include <QTimer>
#include <utility>

namespace quarlo {

namespace {

bool release_newer(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
    return server::newer(a.value("version", nlohmann::ordered_json()), b.value("version", nlohmann::ordered_json()));
}

}  // namespace

UpdateCheck::UpdateCheck(Deps deps)
    : run_in_background([](std::function<void()> job) { worker::start_worker(QStringLiteral("server check"), std::move(job)); }),
      d_(std::move(deps)) {
    qRegisterMetaType<CheckResult>();
    connect(&server_sig, &ServerSignals::checked, this, &UpdateCheck::on_server_check);
}

void UpdateCheck::server_check(bool manual) {
    CheckResult res;
    res.manual = manual;
    try {
        const auto result = server::check(d_.settings, report::VERSION);
        const auto& latest = result["latest"];
        if (!latest.is_null()) res.latest = latest;
    } catch (const ServerError& e) {
        qCInfo(lcQuarlo, "server check: %s", qUtf8Printable(e.code));
        if (!manual) return;
        res.error = e.code;
    } catch (const std::exception& e) {
        qCInfo(lcQuarlo, "server check: %s", e.what());
        if (!manual) return;
        res.error = QStringLiteral("server");
    }
    Q_EMIT server_sig.checked(res);
}

void UpdateCheck::start_check(bool manual) {
    run_in_background([this, manual] { server_check(manual); });
}

void UpdateCheck::check_update_now(std::function<void(const QString&)> write, QObject* owner) {
    update_cb_ = Writer{std::move(write), owner, owner != nullptr};
    start_check(true);
}

void UpdateCheck::on_server_check(const CheckResult& res) {
    const bool manual = res.manual;
    // A writer whose window was closed meanwhile is dropped, never called.
    std::function<void(const QString&)> write;
    if (update_cb_ && (!update_cb_->owned || update_cb_->owner)) write = update_cb_->fn;

    if (!res.error.isEmpty()) {
        if (write) write(QStringLiteral("לא הצלחתי לבדוק עכשיו (אין אינטרנט?). נסה שוב בעוד דקה."));
        return;
    }
    const auto& latest = res.latest;
    if (d_.store) {
        if (manual && write)
            write(QStringLiteral("הגרסה שלך: ") + report::VERSION + QStringLiteral(". העדכונים מגיעים אוטומטית מ-Microsoft Store."));
        return;
    }
    const QString version = latest ? QString::fromStdString(latest->value("version", std::string())) : QString();
    if (manual && write) {
        if (latest)
            write(QStringLiteral("יש גרסה חדשה: ") + version);
        else
            write(QStringLiteral("✔ יש לך את הגרסה האחרונה (") + report::VERSION + QLatin1Char(')'));
    }
    if (!latest) return;
    const QString seen = version + QLatin1Char('|') + today().toString(QStringLiteral("yyyy-MM-dd"));
    if (manual || d_.settings.text("update_seen") != seen) {
        d_.settings.set("update_seen", seen.toStdString());
        offer_update(*latest, manual);
    }
}

void UpdateCheck::offer_update(const nlohmann::ordered_json& latest, bool manual) {
    if (d_.hold && d_.hold()) {
        QTimer::singleShot(150, this, [this, latest, manual] { offer_update(latest, manual); });
        return;
    }
    if (manual) {
        // The DJ's own check offers every time; a background offer of this release or an older one
        // that still waits would ask the same question again later.
        if (found_ && !release_newer(*found_, latest)) found_.reset();
        if (shown_ && !release_newer(*shown_, latest)) shown_.reset();
        if (d_.offer) d_.offer(latest, true);
        return;
    }
    if (!d_.wait_quiet) {
        if (d_.offer) d_.offer(latest, false);
        return;
    }
    // One waiting offer, for the newest release found: an older one found meanwhile is not offered.
    if (found_ && !release_newer(latest, *found_)) return;
    found_ = latest;
    d_.wait_quiet([this] { ask_waiting(); });
}

void UpdateCheck::ask_waiting() {
    if (found_) shown_ = std::exchange(found_, std::nullopt);
    if (shown_ && d_.offer) d_.offer(*shown_, false);
}

}  // namespace quarlo
