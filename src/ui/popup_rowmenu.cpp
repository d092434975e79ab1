// The right-click menu of a result row and the Hebrew tag actions it offers.
#include "core/edition.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "ui/result_model.h"
#include "ui/popup_actions.h"
#include "ui/row_actions.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QAction>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <algorithm>
#include <map>

namespace quarlo {

// Turns a right click on a result row into at most one action on that row or on the selection it
// belongs to. on_context_menu sorts the local files by tag state, lets ui::row_menu_items choose
// the entries from counts, runs the menu and dispatches on the chosen kind. The Hebrew entries end
// in hebrew_for_traktor, which writes file by file, gives the changed paths to the library,
// searches again and, for a reverse only, may go on to Traktor's collection.
void SearchPopup::on_context_menu(const QPoint& pos) {
    const int row = table->rowAt(pos.y());
    if (row < 0 || row >= int(results.size())) return;
    // Held by value because the menu runs its own event loop, during which a refresh can refill
    // results and make the row number stale.
    const TrackPtr clicked = results[std::size_t(row)];
    if (clicked->source == QLatin1String("playlist")) return;

    std::vector<TrackPtr> group = selected_tracks();
    // A click outside the selection acts on the clicked song alone; inside it, on the whole
    // selection.
    if (std::none_of(group.begin(), group.end(), [&](const TrackPtr& t) { return t.get() == clicked.get(); }))
        group = {clicked};
    std::vector<TrackPtr> local;
    for (const TrackPtr& t : group)
        if (ui::is_local_file(t)) local.push_back(t);

    // The lists overlap: a "normal" song enters both, another non-empty state only to_restore.
    // States "normal", "x" and empty give one song to reverse and two to restore.
    std::vector<TrackPtr> to_reverse, to_restore;
    if (hebrew.state) {
        for (const TrackPtr& t : local) {
            QString state;
            try {
                state = hebrew.state(t->path);
            } catch (...) {
                // After a throw the state is still empty, so the song is offered for neither
                // action.
                log::error_current(lcUi(), QStringLiteral("hebrew state ") + t->path);
            }
            if (state == QLatin1String("normal")) to_reverse.push_back(t);
            if (!state.isEmpty()) to_restore.push_back(t);
        }
    }

    ui::RowMenuInput in;
    in.clicked_file = ui::is_local_file(clicked);
    in.local = int(local.size());
    in.playlists = !edition::TESTER;
    in.to_reverse = int(to_reverse.size());
    in.to_restore = int(to_restore.size());

    QMenu menu(this);
    menu.setLayoutDirection(Qt::RightToLeft);
    std::map<QAction*, ui::RowMenuItem> kinds;
    for (const ui::RowMenuItem& item : ui::row_menu_items(in)) {
        if (item.kind == ui::RowMenuItem::Kind::separator) menu.addSeparator();
        else kinds.emplace(menu.addAction(item.text), item);
    }

    QAction* chosen = nullptr;
    {
        // The braces end this guard's life before the chosen action runs.
        ui::MenuOpen open(_menu_open);
        const QPoint global = table->viewport()->mapToGlobal(pos);
        chosen = run_menu ? run_menu(menu, global) : menu.exec(global);
    }
    edit->setFocus();
    // A dismissed menu yields null, which is no key in the map, so nothing runs.
    const auto it = kinds.find(chosen);
    if (it == kinds.end()) return;

    using K = ui::RowMenuItem::Kind;
    switch (it->second.kind) {
    case K::reveal:
        // The file was there when the menu opened; it may have gone while the menu was up.
        if (!QFileInfo::exists(clicked->path)) {
            show_message(ui::reveal_gone_message(clicked->display));
            break;
        }
        try {
            sysutil().reveal(clicked->path);
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("reveal ") + clicked->path);
        }
        break;
    case K::remove:
        delete_tracks(local);
        break;
    case K::playlists:
        sp_playlists_for(clicked, it->second.keys);
        break;
    case K::reverse:
        hebrew_for_traktor(to_reverse, true);
        break;
    case K::restore:
        hebrew_for_traktor(to_restore, false);
        break;
    default:
        break;
    }
}

void SearchPopup::hebrew_for_traktor(const std::vector<TrackPtr>& tracks, bool reverse) {
    const auto& write = reverse ? hebrew.reverse : hebrew.restore;
    if (!write) return;
    QStringList changed;
    int failed = 0;
    for (const TrackPtr& t : tracks) {
        // Starting from failed makes a write that throws count as a failure.
        HebrewPort::Write w = HebrewPort::Write::failed;
        try {
            w = write(t->path);
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("hebrew tags ") + t->path);
        }
        if (w == HebrewPort::Write::changed) changed << t->path;
        else if (w == HebrewPort::Write::failed) ++failed;
    }
    // With no file changed, the library and the search are left alone and the message carries only
    // the failures.
    if (changed.isEmpty()) {
        show_message(ui::hebrew_message(reverse, 0, failed, ui::TraktorTail::running, 0));
        return;
    }
    library.add_files(changed);
    run_search();

    ui::TraktorTail tail = ui::TraktorTail::running;
    int updated = 0;
    if (reverse) {
        // Assumed running until the check answers, so a failed check leaves the collection
        // untouched.
        bool running = true;
        try {
            running = sysutil().process_running(QStringLiteral("traktor"));
        } catch (...) {
            log::error_current(lcUi(), QStringLiteral("process_running traktor"));
        }
        if (!running && !hebrew.apply_to_traktor) {
            tail = ui::TraktorTail::none;
        } else if (!running) {
            // The tags are written and the library has them; a collection that cannot be patched
            // ends only this step, and the queue keeps the names for the next try.
            std::optional<int> patched;
            try {
                patched = hebrew.apply_to_traktor();
                if (patched) library.reload_nml_if_changed();
            } catch (...) {
                log::error_current(lcUi(), QStringLiteral("apply to traktor"));
                return;
            }
            // An empty result means put off; a result of 0 still counts as updated, with 0 songs.
            tail = patched ? ui::TraktorTail::updated : ui::TraktorTail::put_off;
            updated = patched.value_or(0);
        }
    }
    // Comes after run_search, because in the new-songs view that call sets the status line itself
    // and would overwrite the message.
    show_message(ui::hebrew_message(reverse, int(changed.size()), failed, tail, updated));
}

}  // namespace quarlo
