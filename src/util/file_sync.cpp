#include "util/file_sync.h"

#include "util/native_path.h"

namespace quarlo::file_sync {

bool sync_file(QFile& file) { return file_native::sync_fd(file.handle()); }

void sync_folder(const QString& folder) { file_native::sync_folder(file_native::native_path(folder)); }

}  // namespace quarlo::file_sync
