#pragma once
#include "os/drives.h"

namespace quarlo {

// Drive facts of a Linux desktop. The home folder is the fixed drive "C:"; mounted removable
// media (mount points under /media or /run/media) follow as "D:", "E:" ... in the order of
// their mount points. Labels come from /dev/disk/by-label. There are no substitute drives, no
// junctions and no cloud attribute bits here.
class X11Drives : public Drives {
public:
    std::vector<Drive> drives() override;
    bool is_subst(const QString& letter) override;
    QString volume_label(const QString& root) override;
    std::vector<FolderEntry> list_folder(const QString& path) override;
    std::optional<FileStatus> status(const QString& path) override;
    QString documents_folder() override;
    std::optional<std::int64_t> free_bytes(const QString& root) override;
    QString music_folder() override;
};

}  // namespace quarlo
