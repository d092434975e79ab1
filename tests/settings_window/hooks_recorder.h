/*
 * Builds a settings action table whose entries append a name, with any argument, to one shared
 * list, so a test can compare what the window called and in which order. Some entries instead
 * answer from plain fields that a test sets before or while the window is open. The entries hold a
 * pointer to the recorder, so it has to outlive each table it hands out and stay at the same
 * address.
 */
#pragma once
// An action table whose every entry records its call, for the settings window's tests.
#include "settings_window/settings_dialog.h"

#include <QStringList>
#include <stdexcept>

namespace quarlo::test {

struct HooksRecorder {
    QStringList calls;
    bool spots = false;
    bool ocr_missing = false;
    int spot_asks = 0;  // how often the decks page asked, one per refresh of it
    QString hotkey = QStringLiteral("Ctrl+Space");

    // A table with or without the online sources and the update check; no Telegram entries.
    SettingsHooks hooks(bool sources = true, bool update = false) {
        SettingsHooks h;
        h.auto_ok = true;
        // The name is captured by value because the returned action runs long after this call has
        // ended.
        auto rec = [this](const QString& name) { return [this, name] { calls << name; }; };
        h.update_hint = rec(QStringLiteral("update_hint"));
        h.refresh_now = rec(QStringLiteral("refresh_now"));
        h.forget_spots = [this] {
            calls << QStringLiteral("forget_spots");
            // Clearing the flag makes has_spots answer false at the next refresh, which is what
            // hides the card.
            spots = false;
        };
        h.has_spots = [this] {
            ++spot_asks;
            return spots;
        };
        h.install_ocr = rec(QStringLiteral("install_ocr"));
        h.ocr_missing = [this] { return ocr_missing; };
        h.calibrate = [this](int deck) { calls << QStringLiteral("calibrate %1").arg(deck); };
        h.rescan = rec(QStringLiteral("rescan"));
        h.reset_position = rec(QStringLiteral("reset_position"));
        if (sources) h.open_source = [this](const QString& key) { calls << QStringLiteral("open_source ") + key; };
        h.selfcheck = rec(QStringLiteral("selfcheck"));
        h.bug = rec(QStringLiteral("bug"));
        h.privacy = rec(QStringLiteral("privacy"));
        h.help = rec(QStringLiteral("help"));
        h.quit = rec(QStringLiteral("quit"));
        if (update)
            h.check_update = [this](std::function<void(const QString&)> write) {
                calls << QStringLiteral("check_update");
                // The writer is kept, not called, so a test decides when the answer arrives. A
                // second check replaces the first writer.
                pending_write = std::move(write);
            };
        h.hotkey_label = [this] { return hotkey; };
        h.set_hotkey = [this](const QString& s) {
            calls << QStringLiteral("set_hotkey ") + s;
            return true;
        };
        // The bool is formatted as a number, so the entry reads "hotkey_pause 1" or "hotkey_pause
        // 0".
        h.hotkey_pause = [this](bool on) { calls << QStringLiteral("hotkey_pause %1").arg(on); };
        h.hotkey_conflict = [](const QString&) { return false; };
        h.set_hotkey_on = [this](bool on) { calls << QStringLiteral("set_hotkey_on %1").arg(on); };
        h.dj_key_label = [] { return QStringLiteral("Tab"); };
        h.set_dj_key = [](const QString&) { return true; };
        h.set_dj_key_on = [this](bool on) { calls << QStringLiteral("set_dj_key_on %1").arg(on); };
        h.rb_status = [] { return RbStatus{}; };
        h.rb_reload = rec(QStringLiteral("rb_reload"));
        h.sources_reload = rec(QStringLiteral("sources_reload"));
        return h;
    }
    std::function<void(const QString&)> pending_write;
};

}  // namespace quarlo::test
