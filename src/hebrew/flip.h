#pragma once
// The Traktor form of a tag text. Traktor draws every text left to right in stored order, so
// Hebrew in normal order reads backwards there; in the Traktor form every Hebrew run (from a
// Hebrew letter to the last Hebrew letter before the next ASCII letter or digit) is reversed in
// place with its brackets mirrored, while Latin words and numbers stay where they are.
#include <QString>

namespace quarlo::hebtag {

// Reverses every Hebrew run in place, by code point, and mirrors its brackets; a run holding an
// unpaired bracket also takes the partner standing right next to it (at most one of each kind).
// The same operation serves both directions. Never fails; a text without Hebrew comes back as is.
QString _flip(const QString& text);

// From the Traktor form back to normal Hebrew: the flip, for a text that holds Hebrew.
QString untraktor(const QString& text);

// Normal Hebrew to the Traktor form; a text already in that form comes back unchanged. `ref` is
// the song's file name in normal order (see _ref): when it holds the text as written, the text
// is normal; when it holds the flipped text, the text is reversed already. Without that
// evidence the spelling of the words decides.
QString to_traktor(const QString& text, const QString& ref = {});

}  // namespace quarlo::hebtag
