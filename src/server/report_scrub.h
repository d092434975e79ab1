#pragma once
#include <QString>

namespace quarlo::report {

// Removes what must not leave the computer from a log text: paths of the program's own code
// files shrink to their file name, every other absolute path becomes "<קובץ>", and the user's
// name (longer than 2 characters, any case) becomes "<user>". Never throws for a string.
QString scrub(const QString& text);

}  // namespace quarlo::report
