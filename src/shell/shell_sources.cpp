// The setup windows of the online playlist sources, opened from the tray, the settings window and
// the search window's source buttons.
#include "shell/shell.h"

#include "online/sources_dialog.h"
#include "online/spotify.h"
#include "online/youtube.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "util/log.h"

#include <memory>

namespace quarlo {

void open_source_dialog(const QString& key, const std::map<QString, PlaylistSource*>& sources, Settings& settings,
                        const std::function<void()>& hide_popup) {
    try {
        const bool youtube = key == QLatin1String("youtube");
        const auto it = sources.find(youtube ? QStringLiteral("youtube") : QStringLiteral("spotify"));
        PlaylistSource* source = it == sources.end() ? nullptr : it->second;
        auto* yt = youtube ? qobject_cast<YouTubeSource*>(source) : nullptr;
        auto* sp = youtube ? nullptr : qobject_cast<SpotifySource*>(source);
        if (!yt && !sp) {
            qCWarning(lcQuarlo, "source setup: no %s source in this build", qUtf8Printable(key));
            return;
        }
        if (hide_popup) hide_popup();
        std::unique_ptr<QDialog> dialog;
        if (yt)
            dialog = std::make_unique<YouTubeDialog>(yt, settings);
        else
            dialog = std::make_unique<SpotifyDialog>(sp, settings);
        dialog->show();
        dialog->raise();
        sysutil().activate_widget(*dialog);
        dialog->exec();
    } catch (...) {
        log::error_current(lcQuarlo(), QStringLiteral("source setup"));
    }
}

}  // namespace quarlo
