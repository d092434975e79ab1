#pragma once
#include "os/drives.h"

namespace quarlo {

class Win32Drives : public Drives {
public:
    std::vector<Drive> drives() override;
    bool is_subst(const QString& letter) override;
    QString volume_label(const QString& root) override;
    std::vector<FolderEntry> list_folder(const QString& path) override;
    std::optional<FileStatus> status(const QString& path) override;
    QString documents_folder() override;
    QString music_folder() override;
    std::optional<std::int64_t> free_bytes(const QString& root) override;
};

}  // namespace quarlo
