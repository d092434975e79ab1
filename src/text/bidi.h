#pragma once
// Direction marks for texts shown in right-to-left windows. Every user reads Hebrew, and the
// texts mix it with Latin words, key names, paths, numbers with units and list numbers; left
// to the plain bidirectional algorithm those come out reversed or torn apart ("↑+Shift", a
// path with its slash at the end, "GB 19.0"). The shaping only adds invisible marks: stripping
// U+200E, U+200F and U+2066..U+2069 gives back the text exactly.
#include <QString>

namespace quarlo::bidi {

inline constexpr char16_t LRM = 0x200E;  // left-to-right mark
inline constexpr char16_t RLM = 0x200F;  // right-to-left mark
inline constexpr char16_t LRI = 0x2066;  // left-to-right isolate
inline constexpr char16_t RLI = 0x2067;  // right-to-left isolate
inline constexpr char16_t FSI = 0x2068;  // first-strong isolate
inline constexpr char16_t PDI = 0x2069;  // pop directional isolate

// The text as one left-to-right island (a path, a file name, a key combination) to be put
// inside a right-to-left line. Empty stays empty.
QString ltr(const QString& text);

// The text as a right-to-left line, line by line: each line that holds a letter or a digit and
// does not begin with a Hebrew letter begins with U+200F, and every stretch of Latin words with their digits, signs,
// key arrows and path separators ("Shift+↑", "/home/dj/Music", "19.0 GB", "Google Cloud")
// becomes one left-to-right island. A list number at a line's start ("3. ") stays on the
// Hebrew side; emoji, Hebrew punctuation and symbols between islands stay outside them.
// Islands already isolated are kept as they are, so shaping a shaped text changes nothing.
QString rtl(const QString& text);

// rtl() for the text runs of a piece of rich text: tags and character references are kept
// whole and get no marks.
QString rtl_html(const QString& html);

// True when rtl() would change nothing: the text is shown the same in any right-to-left
// window and needs no marks, or already has them.
bool is_shaped(const QString& text);

// The text without the marks this module adds.
QString strip(const QString& text);

}  // namespace quarlo::bidi
