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
// Boxes stack (a question asked from inside another): the flag goes back to what it was, so
// closing the inner one leaves it set while the outer one is still up.
struct MenuOpen {
    explicit MenuOpen(bool& flag) : flag(flag), was(flag) { flag = true; }
    ~MenuOpen() { flag = was; }
    MenuOpen(const MenuOpen&) = delete;
    MenuOpen& operator=(const MenuOpen&) = delete;
    bool& flag;
    const bool was;
};

}  // namespace quarlo::ui
