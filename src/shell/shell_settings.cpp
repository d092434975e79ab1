// The settings window's action table: the tray menu's own functions and objects, so the window
// and the menu always act alike. Small entries read their objects when called, so a label or a
// count is the one of that moment, not of the opening.
#include "shell/shell.h"

#include "brand/privacy_dialog.h"
#include "core/settings.h"
#include "library/library.h"
#include "os/hotkey.h"
#include "os/hotkeys.h"
#include "settings_window/settings_dialog.h"
#include "telegram/telegram_source.h"

#include <QCoreApplication>

namespace quarlo {

SettingsHooks Shell::settings_hooks() {
    SettingsHooks h;
    // The OS layer always offers the lookup of the DJ software's window.
    h.auto_ok = true;
    h.update_hint = d_.popup.update_hint;
    h.nowplaying = [this]() -> NowPlaying* { return now_receiver ? now_receiver() : nullptr; };
    h.refresh_now = d_.popup.update_now_line;
    h.forget_spots = [this] {
        if (d_.deck.forget_spots) d_.deck.forget_spots();
        notify(QStringLiteral("חזרתי לזיהוי האוטומטי של הדקים."));
    };
    h.has_spots = [this] { return d_.deck.has_spots && d_.deck.has_spots(); };
    h.install_ocr = [this] { install_ocr(); };
    h.ocr_missing = [this] { return d_.ocr.missing && !d_.ocr.missing().isEmpty(); };
    h.ocr_package = [this] { return d_.ocr.package ? d_.ocr.package() : QString(); };
    h.calibrate = [this](int deck) {
        if (d_.deck.calibrate) d_.deck.calibrate(deck);
    };
    if (TelegramSource* tg = d_.telegram) {
        h.open_telegram = [this] { open_telegram_dialog(); };
        h.telegram_sync = [tg](bool quiet) { tg->sync(quiet); };
        h.telegram = tg;
        if (d_.tester) h.terms = [this] { show_terms(); };
    }
    h.heb_lib = heb_lib.get();
    h.dups = dups.get();
    h.rescan = [this] { d_.library.rescan(); };
    h.reset_position = d_.popup.reset_position;
    h.open_source = open_source_;
    h.selfcheck = [this] {
        if (open_self_check) open_self_check();
    };
    h.bug = [this] {
        if (open_bug_report) open_bug_report();
    };
    h.privacy = [] { privacy::show(nullptr); };
    h.help = d_.popup.show_help;
    h.quit = [this] { d_.app.quit(); };
    h.check_update = check_update;
    h.hotkey_label = [this] { return hotkeys::label(hk->shortcut); };
    h.set_hotkey = [this](const QString& shortcut) { return set_hotkey(shortcut); };
    h.hotkey_pause = [this](bool on) { hotkey_pause(on); };
    h.hotkey_conflict = [](const QString& shortcut) { return hotkeys::mac_input_switch_conflict(shortcut); };
    h.set_hotkey_on = [this](bool on) { set_hotkey_on(on); };
    h.dj_key_label = [this] { return hotkeys::label(dj_key->shortcut); };
    h.set_dj_key = [this](const QString& shortcut) { return set_dj_key(shortcut); };
    h.set_dj_key_on = [this](bool on) { set_dj_key_on(on); };
    h.rb_status = [this] {
        const library::Collection& rb = d_.library.others[library::Dj::rekordbox];
        RbStatus st;
        if (const auto where = rb.location.get(); !where->isEmpty()) st.path = where->first();
        st.songs = static_cast<long long>(rb.songs.get()->size());
        st.sets = static_cast<long long>(rb.history.get()->size());
        return st;
    };
    h.rb_reload = [this] { d_.library.reload_nml_if_changed(); };
    h.sources_reload = [this] {
        d_.library.reload_nml_if_changed();
        if (d_.popup.reload_history) d_.popup.reload_history();
    };
    return h;
}

void Shell::open_settings(int page) {
    if (d_.popup.hide_popup) d_.popup.hide_popup(false);
    const SettingsHooks hooks = settings_hooks();
    if (settings_window)
        settings_window(d_.settings, hooks, page);
    else
        settings_dialog::open_settings(d_.settings, hooks, page);
}

}  // namespace quarlo
