// What the window itself calls of its side panels: leaving the playlist views, the DJ-set
// neighbours view and Esc. The panels' own work (playlist searches, shopping lists, downloads, the
// neighbours lookup) joins these when the online sources and the Telegram source are built.
#include "ui/search_popup.h"

#include <QLineEdit>
#include <QPushButton>

namespace quarlo {

void SearchPopup::_reset_spotify() {
    sp_mode.reset();
    pl_src.reset();
    _sp_req.clear();
    _sp_pending.clear();
    _sp_track_req = -1;
    _sp_found.clear();
    _sp_notes.clear();
    _sp_errors.clear();
    _sp_status.clear();
    _sp_origin = nullptr;
    _sp_stash = nullptr;
    _sp_build = nullptr;
    _bulk_confirm.reset();
    _bulk_confirm_text.clear();
    for (auto& [key, button] : src_btns) button->setChecked(false);
    bulk_btn->hide();
    edit->setPlaceholderText(QStringLiteral("חפש שיר, אמן או רמיקס…"));
}

void SearchPopup::show_world() {
    // The neighbours lookup needs the source of DJ-set neighbours; without it the view does not open.
    if (!world) return;
}

void SearchPopup::on_escape() {
    if (_bulk_confirm) {
        _bulk_confirm.reset();
        _bulk_confirm_text.clear();
        update_status();
        return;
    }
    if (sp_mode) {
        _reset_spotify();
        run_search();
        return;
    }
    hide_popup(true);
}

}  // namespace quarlo
