#include "util/file_open.h"

#include "util/native_path.h"

namespace quarlo::file_open {

Opened open_regular(const QString& path) { return file_native::open_regular(file_native::native_path(path)); }

}  // namespace quarlo::file_open
