#pragma once
// The tracklist of one DJ-mix wiki page: its wiki text read line by line into the set's songs in
// play order, each "Artist - Title (Mix)" or a gap where a track was not identified, so that the
// songs on either side of a gap are never taken as played back to back. Pure; any thread.
#include <QString>
#include <optional>
#include <vector>

namespace quarlo::world {

// One entry per track line: its text, or none for a gap. Lines that are no track lines
// (headings, templates, tables, notes) leave no entry.
using Tracklist = std::vector<std::optional<QString>>;

Tracklist parse_tracklist(const QString& wikitext);

}  // namespace quarlo::world
