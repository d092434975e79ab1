#include "shell/download_wiring.h"

#include "hebrew/hebtag.h"
#include "telegram/telegram_source.h"

namespace quarlo::shell {

TelegramPort telegram_port(TelegramSource& tg) {
    TelegramPort port;
    // The window reads these while it paints: a broken group setting reads as no groups.
    port.configured = [&tg] {
        try {
            return tg.configured();
        } catch (const std::exception&) {
            return false;
        }
    };
    port.loading = [&tg] { return tg.loading.load(); };
    port.syncing = [&tg] { return tg.syncing.load(); };
    port.song_count = [&tg] { return static_cast<std::int64_t>(tg.tracks()->size()); };
    port.group_count = [&tg] {
        try {
            return int(tg.chats().size());
        } catch (const std::exception&) {
            return 0;
        }
    };
    port.load = [&tg] { tg.load(); };
    port.download = [&tg](const Track& track, std::optional<bool> hebrew) { tg.download(track, hebrew); };
    port.downloading = [&tg](const DownloadKey& key) { return tg.downloading.contains(key); };
    return port;
}

DownloadPort download_port(SearchPopup& popup, std::function<void(const QString&)> count) {
    DownloadPort port;
    port.ask_hebrew = [&popup](const QString& name) { return popup.ask_hebrew(name); };
    port.on_downloaded = [&popup](const QString& path, const DownloadKey& key) { popup.on_downloaded(path, key); };
    port.bulk_running = [&popup](const DownloadKey& key) {
        return popup._bulk_current && download_key(*popup._bulk_current) == key;
    };
    port.bulk_hebrew = [&popup] { return popup.bulk_hebrew; };
    port.count = std::move(count);
    return port;
}

HebrewPort hebrew_port() {
    const auto write = [](hebtag::Outcome o) {
        switch (o) {
        case hebtag::Outcome::changed:
            return HebrewPort::Write::changed;
        case hebtag::Outcome::failed:
            return HebrewPort::Write::failed;
        default:
            return HebrewPort::Write::unchanged;
        }
    };
    HebrewPort port;
    port.state = [](const QString& path) {
        const std::optional<hebtag::TagForm> form = hebtag::state(path);
        if (!form) return QString();
        return *form == hebtag::TagForm::Reversed ? QStringLiteral("reversed") : QStringLiteral("normal");
    };
    port.reverse = [write](const QString& path) { return write(hebtag::invert_song(path, true).outcome); };
    port.restore = [write](const QString& path) { return write(hebtag::restore_song(path, false)); };
    port.apply_to_traktor = []() -> std::optional<int> {
        const hebtag::Patched p = hebtag::patch_traktor();
        if (p.put_off) return std::nullopt;
        return p.updated;
    };
    return port;
}

void connect_downloads(TelegramSource& tg, SearchPopup& popup, Shell& shell) {
    QObject::connect(&tg, &TelegramSource::progress, &popup, &SearchPopup::on_download_progress);
    QObject::connect(&tg, &TelegramSource::downloadDone, &shell, &Shell::on_downloaded);
    QObject::connect(&tg, &TelegramSource::failed, &shell, &Shell::notify);
    QObject::connect(&tg, &TelegramSource::downloadFailed, &popup, &SearchPopup::on_download_failed);
}

}  // namespace quarlo::shell
