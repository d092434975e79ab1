#pragma once
// The Telegram terms of the tester profile: the document with its version, and whether this
// user accepted the current version (kept in the local settings only).
#include <QString>

namespace quarlo {
class Settings;
}

namespace quarlo::consent {

// Raising it makes every user accept again.
inline const QString TERMS_VERSION = QStringLiteral("1.0");
// The terms as Markdown, with the version and the product name in place.
const QString& TERMS_MD();

// The stored acceptance names exactly the current version.
bool accepted(const Settings& settings);
// Records the acceptance of the current version now (local time, to the second).
void record(Settings& settings);

}  // namespace quarlo::consent
