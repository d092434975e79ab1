// The search shortcut and the DJ key: the DJ key is taken from the system only while the DJ
// program is the front window, so it never steals Tab from other programs or from our windows.
#include "shell/shell.h"

#include "core/djsoft.h"
#include "core/settings.h"
#include "os/hotkey.h"
#include "os/hotkeys.h"
#include "os/winutil.h"
#include "util/log.h"

namespace quarlo {

namespace {
const char* yes_no(bool v) { return v ? "True" : "False"; }
}  // namespace

// Compares whether the DJ key is wanted with whether it is held, and acts only on a difference, so
// repeated calls with nothing changed neither register nor release anything.
void Shell::_dj_watch_refresh() {
    bool front = false;
    if (state.active) {
        try {
            // If this throws, `front` stays false, so a held key is released below rather than
            // kept without knowing which program is in front.
            front = d_.os.dj_in_front();
        } catch (...) {
            if (!state.dj_front_err) {
                state.dj_front_err = true;
                log::error_current(lcQuarlo(), QStringLiteral("dj key: which app is in front?"));
            }
        }
    }
    const QString front_name = state.active ? d_.os.front_app_name() : QString();
    const bool on = d_.settings.flag("dj_key_on");
    // The held state is read before the key is changed below. When the DJ program comes to the
    // front, the first call logs held False and then registers; the next call sees held True and
    // logs once more.
    const auto parts = std::make_tuple(state.active, on, state.paused, front, dj_key->registered(), front_name);
    if (state.dj_parts != parts) {
        state.dj_parts = parts;
        qCInfo(lcQuarlo, "dj key check: active %s, on %s, paused %s, DJ software in front %s, held %s (front app '%s', DJ software '%s')",
               yes_no(state.active), yes_no(on), yes_no(state.paused), yes_no(front), yes_no(dj_key->registered()),
               qUtf8Printable(front_name), qUtf8Printable(djsoft::current().process));
    }
    const bool want = state.active && on && !state.paused && front;
    if (want && !dj_key->registered()) {
        if (dj_key->register_()) {
            qCInfo(lcQuarlo, "dj key %s on (DJ software in front)", qUtf8Printable(dj_key->shortcut));
        } else if (!state.dj_key_told) {
            // Only the warning is limited to once; registration is tried again on each later call
            // that still wants the key.
            state.dj_key_told = true;
            qCWarning(lcQuarlo, "dj key %s refused by the system", qUtf8Printable(dj_key->shortcut));
        }
    } else if (!want && dj_key->registered()) {
        dj_key->unregister();
        qCInfo(lcQuarlo, "dj key %s off", qUtf8Printable(dj_key->shortcut));
    }
}

void Shell::dj_watch_refresh() {
    try {
        _dj_watch_refresh();
    } catch (...) {
        if (!state.dj_watch_err) {
            state.dj_watch_err = true;
            log::error_current(lcQuarlo(), QStringLiteral("dj key watch"));
        }
    }
}

void Shell::on_dj_key() {
    search_opening();
    if (d_.popup.is_active && d_.popup.is_active()) {
        if (d_.popup.cycle_mode) d_.popup.cycle_mode();
    } else if (d_.popup.toggle) {
        d_.popup.toggle();
    }
    // Queued for the event loop, so the front window is looked at after this handler has returned;
    // with `this` as context, the call is dropped if the shell is destroyed first.
    QTimer::singleShot(0, this, [this] { dj_watch_refresh(); });
}

bool Shell::set_hotkey(const QString& raw) {
    const QString shortcut = hotkeys::normal(raw);
    if (!hotkeys::global_ok(shortcut)) return false;
    if (state.active && d_.settings.flag("hotkey_on")) {
        // A failed change returns before the setting is written, so the stored shortcut stays the
        // previous one. In standby or when switched off, the shortcut is only remembered, without
        // a registration attempt.
        if (!hk->change(shortcut)) return false;
    } else {
        hk->shortcut = shortcut;
    }
    d_.settings.set("hotkey", shortcut.toStdString());
    refresh_key_texts();
    qCInfo(lcQuarlo, "search shortcut: %s", qUtf8Printable(shortcut));
    return true;
}

void Shell::set_hotkey_on(bool on) {
    d_.settings.set("hotkey_on", on);
    if (!on)
        hk->unregister();
    else if (state.active)
        hk->register_();
    refresh_key_texts();
}

// Pausing releases both keys at once. Resuming takes back the search shortcut here, but leaves the
// DJ key to the refresh, which also requires the DJ program in front.
void Shell::hotkey_pause(bool on) {
    state.paused = on;
    if (on) {
        hk->unregister();
        dj_key->unregister();
    } else if (state.active && d_.settings.flag("hotkey_on")) {
        hk->register_();
    }
    dj_watch_refresh();
}

bool Shell::set_dj_key(const QString& raw) {
    const QString shortcut = hotkeys::normal(raw);
    // Both sides are normalized, so another spelling of the search shortcut is refused too.
    if (shortcut == hotkeys::normal(hk->shortcut)) return false;
    const bool was_on = dj_key->registered();
    const QString old = dj_key->shortcut;
    dj_key->unregister();
    dj_key->shortcut = shortcut;
    // Only a key that was held is tried at once; on refusal the old one is restored and registered
    // again, and the setting stays untouched.
    if (was_on && !dj_key->register_()) {
        dj_key->shortcut = old;
        dj_key->register_();
        return false;
    }
    d_.settings.set("dj_key", shortcut.toStdString());
    refresh_key_texts();
    qCInfo(lcQuarlo, "dj key: %s", qUtf8Printable(shortcut));
    return true;
}

void Shell::set_dj_key_on(bool on) {
    d_.settings.set("dj_key_on", on);
    refresh_key_texts();
    // Must follow the write above, because the refresh reads `dj_key_on` from the settings.
    dj_watch_refresh();
}

}  // namespace quarlo
