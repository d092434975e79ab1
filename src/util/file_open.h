#pragma once
// Opening a file for reading that may turn out to be no file at all (see file_native.h).
#include "util/file_native.h"

#include <QString>

namespace quarlo::file_open {

using file_native::Opened;
using file_native::Refusal;

// Opens the regular file at path (links followed) for reading, without ever waiting for a
// writer or a device.
Opened open_regular(const QString& path);

}  // namespace quarlo::file_open
