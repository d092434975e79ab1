#include "util/file_open.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quarlo::file_open {
namespace {

Refusal refusal_of(int err) { return err == ENOENT || err == ENOTDIR || err == ELOOP ? Refusal::Missing : Refusal::Unreadable; }

}  // namespace

Opened open_regular(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    // Asked first so that a device is never opened: opening some has effects of its own.
    struct stat st;
    if (::stat(name.constData(), &st) != 0) return {-1, refusal_of(errno)};
    if (!S_ISREG(st.st_mode)) return {-1, Refusal::NotRegular};
    // The name may have been replaced since: opening without waiting and asking the open file
    // again leaves no gap.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {-1, refusal_of(errno)};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return {-1, Refusal::NotRegular};
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return {fd, Refusal::None};
}

}  // namespace quarlo::file_open
