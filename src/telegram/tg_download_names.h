#pragma once
// The file name a downloaded post gets, and its move from ".part" to that name. A post's name
// comes from outside: it is cleaned of everything Windows forbids in a name, kept short, given an
// audio extension, never names a device, and never leads out of the download folder.
#include <QString>
#include <cstdint>
#include <functional>

namespace quarlo::telegram::download_names {

// Characters Windows forbids and control characters become "_"; blanks and dots go from both
// ends; a name with no audio extension gets the MIME type's (".mp3" when it has none); device
// names (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any extension) get a "_" in front; at most 150
// characters stand before the extension. An empty result is "telegram_<msg>.mp3".
QString safe_name(const QString& indexed_name, std::int64_t msg, const QString& mime);

// Renames `tmp` to `dest`, or to the next free "<stem> (n)<ext>" when `dest` was taken meanwhile
// (by another program) or `taken` says a running download holds that name. Never replaces a
// file. Returns the final path; throws when the file cannot be moved.
QString move_into_place(const QString& tmp, const QString& dest, const std::function<bool(const QString&)>& taken);

}  // namespace quarlo::telegram::download_names
