// The shell's part of the Telegram source: its list is held in memory only around a DJ session
// and synced quietly while one runs; the tray's depth submenu; and a finished download, which
// has its Hebrew settled, joins the library and is announced; the connection window and the
// terms, opened from the tray and the settings window.
#include "shell/shell.h"

#include "library/library.h"
#include "shell/shell_step.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "telegram/consent_dialog.h"
#include "telegram/ports.h"
#include "telegram/telegram_source.h"
#include "telegram/tg_dialog.h"
#include "util/log.h"

#include <QActionGroup>
#include <QDateTime>
#include <QFileInfo>

namespace quarlo {

using shell::step;

namespace {

// 12345 as "12,345".
QString with_commas(std::int64_t n) {
    QString digits = QString::number(n < 0 ? -n : n);
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + digits : digits;
}

}  // namespace

void Shell::load_telegram() {
    if (!state.active || !d_.telegram) return;
    d_.telegram->load();
    d_.telegram->sync(true);
}

void Shell::unload_telegram() {
    if (state.active || !d_.telegram) return;
    if (!d_.telegram->unload()) {
        tg_unload.start();  // busy: try again in 60 s
        return;
    }
    // What was worked out from the list goes with it.
    if (telegram_unloaded) step("standby", "telegram unloaded", [&] { telegram_unloaded(); });
}

void Shell::on_downloaded(const std::pair<std::int64_t, std::int64_t>& key, const QString& path) {
    const DownloadPort& port = d_.downloads;
    if (port.count) port.count(QStringLiteral("telegram_download"));
    try {
        // A question answered when the download started was acted on before the file got its name.
        if (!(d_.telegram && d_.telegram->heb_decided.erase(path))) {
            const telegram::HebrewPort heb = telegram::hebrew();
            if (heb.needs_question && heb.needs_question(path) && !(heb.was_reversed && heb.was_reversed(path))) {
                // A bulk download's one answer holds for the song it is fetching now, and for no other file.
                const bool bulk = port.bulk_running && port.bulk_running(key) && port.bulk_hebrew && port.bulk_hebrew().has_value();
                const bool reverse = bulk ? *port.bulk_hebrew() : (port.ask_hebrew && port.ask_hebrew(QFileInfo(path).fileName()));
                if (reverse && heb.invert_file) heb.invert_file(path, true, path);
            }
        }
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("hebrew tags"));
    }
    // The window hears of the file even when the library could not take it: a bulk download
    // waits for this to start its next song.
    step("downloaded", "library", [&] { d_.library.add_file(path); });
    if (port.on_downloaded) step("downloaded", "search window", [&] { port.on_downloaded(path, key); });
    if (!(d_.popup.visible && d_.popup.visible())) notify(QStringLiteral("ירד מטלגרם ✔ ") + QFileInfo(path).fileName());
}

void Shell::build_depth_menu() {
    if (!depth_menu || !d_.telegram) return;
    depth_menu->clear();
    const TelegramSource::Groups chats = d_.telegram->chats();
    if (chats.empty()) {
        depth_menu->addAction(QStringLiteral("אין קבוצות מחוברות"))->setEnabled(false);
        return;
    }
    const auto cov = d_.telegram->coverage();
    for (const auto& [chat, title] : chats) {
        const auto it = cov.find(chat);
        const std::int64_t n = it == cov.end() ? 0 : it->second.first;
        const double oldest = it == cov.end() ? 0.0 : it->second.second;
        const QString since = oldest != 0.0 ? QDateTime::fromSecsSinceEpoch(qint64(oldest)).toLocalTime().toString(QStringLiteral("dd.MM.yyyy"))
                                            : QStringLiteral("עוד לא נסרקה");
        const QString songs = n == 1 ? QStringLiteral("שיר אחד") : with_commas(n) + QStringLiteral(" שירים");
        QMenu* sub = depth_menu->addMenu(title + QStringLiteral("  ·  ") + songs + QStringLiteral(" מ-") + since);
        auto* group = new QActionGroup(sub);
        group->setExclusive(true);
        const int cur = d_.telegram->depth(chat);
        for (const auto& [days, label] : TelegramSource::DEPTHS()) {
            QAction* a = sub->addAction(label);
            a->setCheckable(true);
            a->setChecked(days == cur);
            group->addAction(a);
            connect(a, &QAction::triggered, this, [this, chat = chat, days = days] { d_.telegram->set_depth(chat, days); });
        }
    }
    if (d_.telegram->syncing) {
        depth_menu->addSeparator();
        depth_menu->addAction(QStringLiteral("⏳ סורק עכשיו…"))->setEnabled(false);
    }
}

void Shell::open_telegram_dialog() {
    if (!d_.telegram) return;
    try {
        if (d_.popup.hide_popup) d_.popup.hide_popup(false);
        if (d_.tester && !consent::ask(d_.settings)) return;
        TelegramDialog dialog(*d_.telegram, d_.settings);
        dialog.show();
        dialog.raise();
        sysutil().activate_widget(dialog);
        dialog.exec();
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("telegram window"));
    }
}

void Shell::show_terms() {
    TermsDialog terms(true);
    terms.exec();
}

}  // namespace quarlo
