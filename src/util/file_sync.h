#pragma once
// Forcing written data to the disk, which the standard library cannot do.
#include <QFile>
#include <QString>

namespace quarlo::file_sync {

// Flushes the open file's data to the disk; false on failure.
bool sync_file(QFile& file);
// Makes a rename inside `folder` durable where the platform needs it; failures are ignored.
void sync_folder(const QString& folder);

}  // namespace quarlo::file_sync
