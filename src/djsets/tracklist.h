#pragma once
// Tracklists in the free text DJs publish with their sets (a video's description or a comment):
// the songs in play order as "Artist - Title" lines, found among booking numbers, links, handles
// and credits. Pure functions: any thread may call them.
#include <QString>
#include <QStringList>
#include <utility>

namespace quarlo::djsets {

// The fewest lines a tracklist may have.
inline constexpr int MIN_TRACKS = 6;

// One line cleaned of HTML references, emoji, leading timestamps and track numbers, a " | "
// tail and a trailing timestamp; `second` tells whether the line began with a timestamp.
std::pair<QString, bool> _clean_line(const QString& line);

// The longest run of track-like lines of the text (one short odd line inside a run stays, as a
// title-only song), cleaned; empty when no run reaches MIN_TRACKS lines.
QStringList parse_tracklist(const QString& text);

// A song line split at its first dash that has white space on at least one side, both parts
// trimmed; ("", the whole line trimmed) when there is no such dash with text on both sides.
std::pair<QString, QString> split_line(const QString& s);

}  // namespace quarlo::djsets
