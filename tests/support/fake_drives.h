#pragma once
#include "os/drives.h"

#include <QTemporaryDir>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace quarlo::test {

// Scripted drive facts: temp folders standing for drives, with whatever kind, label or cloud
// state a test gives them. Listings and statuses are those of the real temp folders, with the
// scripted failures and attribute bits laid over them. Thread-safe, since a scan lists from its
// own thread while a test adjusts the script.
class FakeDrives : public Drives {
public:
    struct FakeDrive {
        Drive drive;
        QString label;
        bool subst = false;
    };

    std::vector<Drive> drives() override;
    bool is_subst(const QString& letter) override;
    QString volume_label(const QString& root) override;
    std::vector<FolderEntry> list_folder(const QString& path) override;
    std::optional<FileStatus> status(const QString& path) override;
    QString documents_folder() override;
    std::optional<std::int64_t> free_bytes(const QString& root) override;
    QString music_folder() override;

    // Forgets every drive and scripted fact, and deletes the folders of the drives it made.
    void reset();
    // A new drive at a fresh temp folder; returns its root (ending with "/").
    QString add_drive(const QString& letter, DriveKind kind = DriveKind::Fixed, const QString& label = {},
                      bool subst = false);
    // A drive at an existing folder.
    void add_drive_at(const QString& letter, const QString& root, DriveKind kind = DriveKind::Fixed,
                      const QString& label = {}, bool subst = false);
    // Forgets the drive of this letter (its folder stays).
    void remove_drive(const QString& letter);
    // Listing this folder (exact native path, no trailing separator) fails as if access were denied.
    void fail_listing(const QString& folder);
    // Reading this file's status fails as if it vanished.
    void fail_status(const QString& path);
    // Called with each folder before it is listed (a test may change the files there).
    void on_list(std::function<void(const QString& folder)> hook);
    // Windows attribute bits reported for this file.
    void set_attributes(const QString& path, std::uint32_t bits);
    void set_documents(const QString& folder);
    // The free space reported for a drive root (none: the query fails).
    void set_free_bytes(const QString& root, std::optional<std::int64_t> bytes);
    void set_music(const QString& folder);

    int listings() const;
    int status_calls() const;

private:
    mutable std::mutex mutex_;
    std::unique_ptr<QTemporaryDir> temp_;
    std::vector<FakeDrive> drives_;
    std::set<QString> unlistable_;
    std::set<QString> no_status_;
    std::map<QString, std::uint32_t> attributes_;
    std::function<void(const QString&)> list_hook_;
    QString documents_;
    std::map<QString, std::int64_t> free_;
    QString music_;
    int listings_ = 0;
    int status_calls_ = 0;
    int made_ = 0;
};

}  // namespace quarlo::test
