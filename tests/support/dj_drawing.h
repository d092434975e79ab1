#pragma once
// Rekordbox-, Serato- and VirtualDJ-like main windows drawn in code, as the screen look reads
// them: Rekordbox's decks headed by KEY and SYNC (or the EXPORT mode's two players), its browser
// with the "(N Tracks)" line, column headers and a selected row, and the open Tag List; Serato's
// key-lock buttons at the window's outer edges (blue, or black with a grey note) and its library
// tabs with the Prepare tab open; VirtualDJ's decks with their CUE, PLAY and SYNC buttons under
// the jog wheels, the open Automix list and the browser's tabs, labelled in a dim grey. The stand-in DJ program paints them, the screen-look
// tests read them offscreen and the benchmark measures on them.
#include "support/traktor_drawing.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

class QPainter;

namespace quarlo::test {

// serato_off: both decks with key lock off. virtualdj_paused: deck B paused, its CUE lit red.
// virtualdj_small: deck B's buttons carry small labels, which the text recogniser reads only from
// an enlarged picture. virtualdj_empty: the open Automix list holds no song yet.
enum class OtherLayout { rekordbox, rekordbox_export, serato, serato_off, virtualdj, virtualdj_paused, virtualdj_small, virtualdj_empty };

std::optional<OtherLayout> other_layout(const QString& name);
// "rekordbox", "serato" or "virtualdj".
QString program_of(OtherLayout layout);

// Where a dropped file is taken: "A", "B" and, with the list open, "prep" (Serato's Prepare list,
// VirtualDJ's Automix list, Rekordbox's Tag List), in pixels of the window.
std::vector<TraktorArea> other_areas(OtherLayout layout, QSize size, double scale, bool prep_open = true);

// What Rekordbox's main track list shows when the stand-in keeps it live: its songs as (title,
// artist), the search box's text and the selected row. Without one the list is a fixed twelve
// songs with the first selected.
struct RekordboxList {
    std::vector<std::pair<QString, QString>> songs;
    QString search;
    std::optional<int> selected;
};

void paint_other(QPainter& painter, OtherLayout layout, double scale, bool prep_open = true,
                 const RekordboxList* list = nullptr);
QImage other_picture(OtherLayout layout, QSize size, double scale, bool prep_open = true);

// The row of Rekordbox's main track list under a point of the window (pixels), counted from the
// first song row; none outside the list's rows.
std::optional<int> rekordbox_row_at(OtherLayout layout, QSize size, double scale, bool prep_open, QPoint at);

}  // namespace quarlo::test
