// Global shortcuts on X11: a passive key grab on the root window, taken on Qt's own connection so
// that the presses arrive through the application's native event filters on the UI thread.
#include "os/x11/x11_sysutil.h"

#include "os/hotkeys.h"
#include "os/x11/x11_display.h"

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <cstdlib>
#include <memory>
#include <vector>

#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace quarlo {

xcb_connection_t* x11::qt_connection() {
    auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (!gui) return nullptr;
    auto* x = gui->nativeInterface<QNativeInterface::QX11Application>();
    return x ? x->connection() : nullptr;
}

namespace {

using x11::qt_connection;

xcb_window_t root_of(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_keysym_t keysym_of(const QString& key) {
    if (key == QStringLiteral("space")) return XK_space;
    if (key == QStringLiteral("tab")) return XK_Tab;
    if (key.size() > 1 && key[0] == QLatin1Char('f')) return xcb_keysym_t(XK_F1 + key.mid(1).toInt() - 1);
    return xcb_keysym_t(key[0].toLatin1());  // letters and digits are their own Latin-1 keysyms
}

using Symbols = std::unique_ptr<xcb_key_symbols_t, void (*)(xcb_key_symbols_t*)>;

std::vector<xcb_keycode_t> keycodes_of(xcb_key_symbols_t* syms, xcb_keysym_t sym) {
    std::vector<xcb_keycode_t> out;
    if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, sym)) {
        for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k) out.push_back(*k);
        std::free(codes);
    }
    return out;
}

// The modifier bit that holds the key `sym` (Alt, Super or Num Lock move between Mod1..Mod5
// with the keyboard map), else `fallback`.
unsigned modifier_bit(xcb_connection_t* c, xcb_key_symbols_t* syms, xcb_keysym_t sym, unsigned fallback) {
    const std::vector<xcb_keycode_t> wanted = keycodes_of(syms, sym);
    std::unique_ptr<xcb_get_modifier_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_modifier_mapping_reply(c, xcb_get_modifier_mapping(c), nullptr), &std::free);
    if (!map || wanted.empty()) return fallback;
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(map.get());
    const int per = map->keycodes_per_modifier;
    for (int mod = 0; mod < 8; ++mod)
        for (int i = 0; i < per; ++i)
            for (xcb_keycode_t w : wanted)
                if (codes[mod * per + i] == w) return 1u << mod;
    return fallback;
}

std::vector<unsigned> variants(const x11::Grab& g) {
    return {g.mods, g.mods | XCB_MOD_MASK_LOCK, g.mods | g.num_lock, g.mods | XCB_MOD_MASK_LOCK | g.num_lock};
}

void ungrab(xcb_connection_t* c, const x11::Grab& g) {
    for (unsigned m : variants(g)) xcb_ungrab_key(c, xcb_keycode_t(g.keycode), root_of(c), uint16_t(m));
    xcb_flush(c);
}

}  // namespace

bool X11SysUtil::register_hotkey(const QString& shortcut, int hotkey_id) {
    xcb_connection_t* c = qt_connection();
    if (!c) return false;  // no X11 display behind the application
    unregister_hotkey(hotkey_id);

    const hotkeys::Shortcut s = hotkeys::parse(shortcut);
    Symbols syms(xcb_key_symbols_alloc(c), &xcb_key_symbols_free);
    if (!syms) return false;
    const std::vector<xcb_keycode_t> codes = keycodes_of(syms.get(), keysym_of(s.key));
    if (codes.empty()) return false;
    x11::Grab g;
    g.keycode = codes.front();
    if (s.has(hotkeys::Ctrl)) g.mods |= XCB_MOD_MASK_CONTROL;
    if (s.has(hotkeys::Shift)) g.mods |= XCB_MOD_MASK_SHIFT;
    if (s.has(hotkeys::Alt)) g.mods |= modifier_bit(c, syms.get(), XK_Alt_L, XCB_MOD_MASK_1);
    if (s.has(hotkeys::Cmd)) g.mods |= modifier_bit(c, syms.get(), XK_Super_L, XCB_MOD_MASK_4);
    g.num_lock = modifier_bit(c, syms.get(), XK_Num_Lock, XCB_MOD_MASK_2);

    // The same combination under another id of this program is refused, as the system refuses it
    // for another program.
    for (const auto& [id, held] : x_->grabs)
        if (held.keycode == g.keycode && held.mods == g.mods) return false;

    std::vector<xcb_void_cookie_t> cookies;
    for (unsigned m : variants(g))
        cookies.push_back(xcb_grab_key_checked(c, 0, root_of(c), uint16_t(m), xcb_keycode_t(g.keycode), XCB_GRAB_MODE_ASYNC,
                                               XCB_GRAB_MODE_ASYNC));
    bool taken = true;
    for (xcb_void_cookie_t ck : cookies)
        if (xcb_generic_error_t* e = xcb_request_check(c, ck)) {  // BadAccess: another program holds it
            taken = false;
            std::free(e);
        }
    if (!taken) {
        ungrab(c, g);
        return false;
    }
    x_->grabs[hotkey_id] = g;
    return true;
}

void X11SysUtil::unregister_hotkey(int hotkey_id) {
    auto it = x_->grabs.find(hotkey_id);
    if (it == x_->grabs.end()) return;
    if (xcb_connection_t* c = qt_connection()) ungrab(c, it->second);
    x_->grabs.erase(it);
}

bool X11SysUtil::is_hotkey_msg(const QByteArray& event_type, void* message, int hotkey_id) {
    if (event_type != "xcb_generic_event_t" || !message) return false;
    const auto* ev = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t type = ev->response_type & 0x7F;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    auto it = x_->grabs.find(hotkey_id);
    if (it == x_->grabs.end()) return false;
    x11::Grab& g = it->second;
    const auto* key = reinterpret_cast<const xcb_key_press_event_t*>(ev);
    if (key->detail != g.keycode) return false;
    if (type == XCB_KEY_RELEASE) {
        g.down = false;
        g.last_release_time = key->time;
        return false;
    }
    if ((key->state & 0xFF & ~(XCB_MOD_MASK_LOCK | g.num_lock)) != g.mods) return false;
    // Holding the keys down gives one press, not one per repeat: a repeat comes while the key is
    // down, or right at the time of the release the X server made up for it.
    const bool repeat = g.down || (g.last_release_time != 0 && key->time == g.last_release_time);
    g.down = true;
    return !repeat;
}

}  // namespace quarlo
