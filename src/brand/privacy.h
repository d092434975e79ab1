#pragma once
// The privacy notice: what stays on the computer, what is sent to the maker and when, where it
// goes and how to switch it off. Every sentence is a promise the rest of the program keeps. The
// notice has a variant with and one without the Telegram features, each with its own version.
#include "core/edition.h"
#include "brand/brand.h"  // APP_NAME is initialised before the notice that names it

#include <QString>

namespace quarlo {
class Settings;
}

namespace quarlo::privacy {

// The notice's version and text for a build with or without the Telegram features.
QString version(bool telegram);
QString markdown(bool telegram);

// The notice of this build.
inline const QString PRIVACY_VERSION = version(edition::TELEGRAM);
inline const QString PRIVACY_MD = markdown(edition::TELEGRAM);

// True when the user has closed this version of the notice (setting "privacy_seen"). Any other
// value, older or newer, counts as not seen.
bool seen(const Settings& settings);
// Records that the user closed this version of the notice.
void mark_seen(Settings& settings);

}  // namespace quarlo::privacy
