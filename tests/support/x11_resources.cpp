#include "support/x11_resources.h"

#include <string>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace quarlo::test {

bool set_root_dpi(std::optional<int> dpi) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const Atom resources = XInternAtom(d, "RESOURCE_MANAGER", False);
    if (dpi) {
        const std::string text = "Xft.dpi:\t" + std::to_string(*dpi) + "\n";
        XChangeProperty(d, DefaultRootWindow(d), resources, XA_STRING, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
    } else {
        XDeleteProperty(d, DefaultRootWindow(d), resources);
    }
    XSync(d, False);
    XCloseDisplay(d);
    return true;
}

}  // namespace quarlo::test
