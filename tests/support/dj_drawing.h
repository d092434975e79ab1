#pragma once
// Rekordbox-, Serato- and VirtualDJ-like main windows drawn in code, as the screen look reads
// them: Rekordbox's decks headed by KEY and SYNC (or the EXPORT mode's two players), its browser
// with the "(N Tracks)" line, column headers and a selected row, and the open Tag List; Serato's
// key-lock buttons at the window's outer edges (blue, or black with a grey note) and its library
// tabs with the Prepare tab open; VirtualDJ's decks with their CUE, PLAY and SYNC buttons under
// the jog wheels and the open Automix list. The stand-in DJ program paints them, the screen-look
// tests read them offscreen and the benchmark measures on them.
#include "support/traktor_drawing.h"

#include <QImage>
#include <QSize>
#include <QString>
#include <optional>
#include <vector>

class QPainter;

namespace quarlo::test {

// serato_off: both decks with key lock off. virtualdj_paused: deck B paused, its CUE lit red.
enum class OtherLayout { rekordbox, rekordbox_export, serato, serato_off, virtualdj, virtualdj_paused };

std::optional<OtherLayout> other_layout(const QString& name);
// "rekordbox", "serato" or "virtualdj".
QString program_of(OtherLayout layout);

// Where a dropped file is taken: "A", "B" and, with the list open, "prep" (Serato's Prepare list,
// VirtualDJ's Automix list, Rekordbox's Tag List), in pixels of the window.
std::vector<TraktorArea> other_areas(OtherLayout layout, QSize size, double scale, bool prep_open = true);

void paint_other(QPainter& painter, OtherLayout layout, double scale, bool prep_open = true);
QImage other_picture(OtherLayout layout, QSize size, double scale, bool prep_open = true);

}  // namespace quarlo::test
