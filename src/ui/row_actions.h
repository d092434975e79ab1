#pragma once
// The texts and the item list of the search window's row actions (the row menu, deleting to the
// trash, Hebrew tags), apart from the widgets so that they can be checked alone.
#include <QString>
#include <QStringList>
#include <vector>

namespace quarlo::ui {

// One entry of the row menu, in the menu's order.
struct RowMenuItem {
    enum class Kind { reveal, remove, playlists, reverse, restore, separator };
    Kind kind;
    QString text;
    QStringList keys;  // the playlist sources a playlists item asks
};

// What the row menu is built from.
struct RowMenuInput {
    bool clicked_file = false;  // the clicked song is local and its file exists
    int local = 0;              // local songs of the group whose files exist
    bool playlists = false;     // the playlist lookups are offered (not in the tester profile)
    int to_reverse = 0;
    int to_restore = 0;
};

std::vector<RowMenuItem> row_menu_items(const RowMenuInput& in);

// " (N שירים)" for more than one song, else nothing.
QString count_suffix(int n);
// The name of a group of songs in a message: the one song's shown name, else "N שירים".
QString songs_name(const QStringList& displays);
// Why files were not moved to the trash, from the programs that hold them open.
QString refusal_reason(const QStringList& holders);
// The status line when the song whose folder was asked for is no longer on the computer.
QString reveal_gone_message(const QString& display);
// The status line after a deletion.
QString delete_message(const QStringList& moved, const QStringList& refused, const QStringList& holders);

// The status line after a Hebrew tag action that changed `changed` files and could not write
// `failed` of them. When reversing, `tail` says whether Traktor still runs or its collection took
// `updated` songs, or (`none`) that nothing can write the collection in this build; restoring
// never touches Traktor.
enum class TraktorTail { running, updated, none, put_off };
QString hebrew_message(bool reverse, int changed, int failed, TraktorTail tail, int updated);

}  // namespace quarlo::ui
