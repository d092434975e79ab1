// The playlist-source buttons of the top row: each enters its source's playlist view, or asks
// the shell for the source's setup while it cannot answer yet; the lit button leaves the view.
#include "online/spotify.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace quarlo {

using namespace ui;

namespace {

// The buttons that stay lit after a click that entered nothing: the open single-source view's.
QStringList still_lit(const std::optional<QString>& sp_mode, const std::optional<QString>& pl_src) {
    return sp_mode && pl_src ? QStringList{*pl_src} : QStringList{};
}

}  // namespace

bool SearchPopup::_src_ready(const QString& key) {
    const auto it = sources.find(key);
    if (it != sources.end() && it->second && it->second->configured()) return true;
    _set_src_checked(still_lit(sp_mode, pl_src));
    Q_EMIT sourceSetupRequested(key);
    return false;
}

void SearchPopup::toggle_source(const QString& key) {
    if (sp_mode && pl_src == key) exit_spotify();
    else if (_src_ready(key)) enter_source(key);
    else _set_src_checked(still_lit(sp_mode, pl_src));
    edit->setFocus();
}

void SearchPopup::_enter_common(const std::optional<QString>& key, const QStringList& checked) {
    if (!sp_mode) _sp_return_query = edit->text();
    sp_mode = QStringLiteral("query");
    set_mode(QStringLiteral("search"));
    pl_src = key;
    _set_src_checked(checked);
    _sp_playlists.clear();
    _sp_playlists_status.clear();
    _sp_origin = nullptr;
    _sp_last_query.reset();
    _sp_build = nullptr;
    _sp_stash = nullptr;
    bulk_btn->hide();
    {
        const QSignalBlocker block(edit);
        edit->clear();
    }
    reasons = std::make_shared<const Reasons>();
    fill({});
}

void SearchPopup::enter_source(const QString& key) {
    _enter_common(key, {key});
    if (key == QLatin1String("spotify")) {
        edit->setPlaceholderText(QStringLiteral("סנן את הפלייליסטים שלך לפי שם — או הדבק קישור לפלייליסט שלך"));
        _sp_last_query = QString();
        auto* spotify = qobject_cast<SpotifySource*>(sources.at(key));
        if (spotify) _sp_request({{key, spotify->my_playlists()}});
        _set_sp_status(QStringLiteral("🟢 טוען את הפלייליסטים שלך בספוטיפיי…"));
        return;
    }
    edit->setPlaceholderText(QStringLiteral("סגנון (אפרו האוס, techno, מזרחית…) או קישור לפלייליסט — ואז Enter"));
    _set_sp_status(key == QLatin1String("youtube")
                       ? QStringLiteral("🔴 כתוב סגנון ולחץ Enter — פלייליסטים מיוטיוב (הכי עשיר במוזיקה ישראלית)")
                       : QStringLiteral("🟣 כתוב סגנון ולחץ Enter — פלייליסטים מ-Deezer, הכי נעקבים למעלה"));
}

}  // namespace quarlo
