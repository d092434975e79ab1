#pragma once
// Which songs this program wrote in the Traktor form and with which texts: so that it never
// reverses a song twice, and so that its own windows show those songs' names in normal order.
// Lookups take no lock and may come from any thread.
#include "hebrew/tag_map.h"

#include <QString>
#include <optional>

namespace quarlo::hebtag {

// True when the registry has an entry for the song.
bool was_reversed(const QString& path);

// The text to show for one of the song's stored tag texts: the text in normal order when this
// program wrote it (or wrote the song without recording its texts); none when the song is not
// registered, the text is empty, or the tag was changed since.
std::optional<QString> display_tag(const QString& path, const QString& text);

// Records the texts written into the song at its final path, or with none removes its entry;
// then saves the registry. The in-memory change stays even when the save throws.
void _set_registry(const QString& path, const std::optional<TagMap>& written);

// Makes the library ask this registry when it builds the shown names of songs.
void install_registry();

}  // namespace quarlo::hebtag
