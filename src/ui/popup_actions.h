#pragma once
// What the row menu and the deletion share inside the window.
#include "library/track.h"

#include <QFileInfo>

namespace quarlo::ui {

// A song of this computer whose file is there now.
inline bool is_local_file(const TrackPtr& t) {
    return t->source == QLatin1String("local") && QFileInfo::exists(t->path);
}

// Holds the window open behind its own box or menu, also when showing it throws.
struct MenuOpen {
    explicit MenuOpen(bool& flag) : flag(flag) { flag = true; }
    ~MenuOpen() { flag = false; }
    MenuOpen(const MenuOpen&) = delete;
    MenuOpen& operator=(const MenuOpen&) = delete;
    bool& flag;
};

}  // namespace quarlo::ui
