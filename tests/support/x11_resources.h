#pragma once
// The X server's resource string on the root window (RESOURCE_MANAGER), which programs read once
// per connection: "Xft.dpi" there is the display scale of an X11 desktop.
#include <optional>

namespace quarlo::test {

// Sets "Xft.dpi: <dpi>" as the whole resource string, or removes the string for none. False
// without a display.
bool set_root_dpi(std::optional<int> dpi);

// True once a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK
// naming a window that names itself back), as EWMH window managers do when they are ready.
bool window_manager_running();

}  // namespace quarlo::test
