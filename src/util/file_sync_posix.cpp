#include "util/file_sync.h"

#include <fcntl.h>
#include <unistd.h>

namespace quarlo::file_sync {

bool sync_file(QFile& file) {
    const int fd = file.handle();
    return fd >= 0 && ::fsync(fd) == 0;
}

void sync_folder(const QString& folder) {
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace quarlo::file_sync
