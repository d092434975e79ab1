#pragma once
// Character references in text taken from web pages and web services (video titles,
// descriptions, comments): decoded the way an HTML5 parser decodes them in ordinary text.
#include <QString>

namespace quarlo::html {

// The text with every character reference replaced: named references of HTML5 (the legacy ones
// also without ";", as the longest name that fits), decimal "&#39;" and hexadecimal "&#x27;"
// references with or without ";". A numeric reference of 0 or of a surrogate or beyond U+10FFFF
// gives U+FFFD, and 0x80..0x9F give the Windows-1252 characters HTML5 prescribes. Anything that
// is no reference stays as it is. Never fails.
QString unescape(const QString& text);

}  // namespace quarlo::html
