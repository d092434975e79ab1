#pragma once
#include <QString>

namespace quarlo::report {

// Removes what must not leave the computer from a log text: paths of the program's own code
// files shrink to their file name, every other absolute path (drive, network, home and mount
// folders, file URLs, percent-encoded) becomes "<קובץ>" up to where the path ends, secrets
// (bearer and bot tokens, keys, hashes and tokens named as such) become "<secret>", e-mail
// addresses "<email>", phone numbers "<phone>", and the user's name (longer than 2 characters,
// any case) "<user>". Never throws for a string.
QString scrub(const QString& text);

}  // namespace quarlo::report
