#pragma once
// Controls that act without `_run` (choosers, radio buttons, switches of a page's own) still must
// not let an error of a hook out of their slot: it is logged and ends that action only, and the
// window stays open.
#include "settings_window/settings_dialog.h"
#include "util/log.h"

#include <QApplication>
#include <type_traits>
#include <utility>

namespace quarlo::settings_dialog {

template <class F>
auto guarded_slot(F fn) {
    return [fn = std::move(fn)](auto&&... args) {
        try {
            // A signal may carry more than the action takes (clicked's checked state): drop it.
            if constexpr (std::is_invocable_v<const F&, decltype(args)...>)
                fn(std::forward<decltype(args)>(args)...);
            else
                fn();
        } catch (...) {
            log::error_current(lcSettingsDialog(), QStringLiteral("Uncaught"));
        }
    };
}

// Re-reading collections runs on the window's thread and can take a while on a large library.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace quarlo::settings_dialog
