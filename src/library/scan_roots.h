#pragma once
// Where the disk scan looks for songs and how it walks there: the drives it scans, the folders
// it never enters, the songs under a root in walk order, the files it must never open because
// their content lives in the cloud, and which drive carries a volume label.
#include "os/drives.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

namespace quarlo::library {

// Windows' own attribute bits. Where a Windows header came first (TagLib's do on Windows) they are
// already its macros, of the same values.
#ifndef FILE_ATTRIBUTE_OFFLINE
inline constexpr std::uint32_t FILE_ATTRIBUTE_OFFLINE = 0x1000;
#endif
#ifndef FILE_ATTRIBUTE_RECALL_ON_OPEN
inline constexpr std::uint32_t FILE_ATTRIBUTE_RECALL_ON_OPEN = 0x40000;
#endif
#ifndef FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS
inline constexpr std::uint32_t FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS = 0x400000;
#endif
inline constexpr std::uint32_t CLOUD_ONLY =
    FILE_ATTRIBUTE_OFFLINE | FILE_ATTRIBUTE_RECALL_ON_OPEN | FILE_ATTRIBUTE_RECALL_ON_DATA_ACCESS;

// The OS layer's drive facts.
Drives& drives();
// The status of a file, following links. Throws std::system_error when it cannot be read.
FileStatus file_status(const QString& path);

// Whole folder names (lower case) never entered, and the suffixes that mark an app or library
// bundle.
const QSet<QString>& SKIP_DIRS();
const QStringList& SKIP_DIR_SUFFIXES();
// Whole folder paths never entered, spelled as the walk spells them (none).
const QSet<QString>& SKIP_PATHS();

// True when a folder of this name is never entered.
bool skip_dir(const QString& name);

// A folder path joined with one more name, with the folder's own separator.
QString join_path(const QString& folder, const QString& name);

struct WalkItem {
    QString path;
    FileStatus status;  // as the listing reported it, links not followed
};

// The songs under one root, depth first: all songs of a folder before any of its subfolders,
// subfolders in the reverse of their listing order. Lazy: each next() lists at most one more
// folder. Folders that cannot be listed are dropped and remembered in failed_folders().
class AudioWalk {
public:
    explicit AudioWalk(const QString& root, Drives& source = drives());
    // The next song; false when the walk is over.
    bool next(WalkItem& item);
    const QStringList& failed_folders() const { return failed_; }

private:
    Drives& source_;
    std::vector<QString> stack_;
    std::vector<FolderEntry> entries_;
    QString folder_;
    std::size_t at_ = 0;
    QStringList failed_;
};

AudioWalk walk_audio(const QString& root);

// True when the file must not be opened: a cloud attribute bit is set, or its path_key begins
// with one of gdrive_keys (the keys of the Google Drive roots).
bool is_cloud_only(const QString& path, const FileStatus& st, const QStringList& gdrive_keys = {});

// The drives the scan walks: fixed and removable drives plus the Google Drive drive, substitute
// letters left out, in letter order.
std::vector<Drive> scanned_drives();
// Their roots.
QStringList drive_roots();
QStringList scan_roots();
// The roots whose volume label names Google Drive.
QStringList google_drive_roots();

// How Traktor's volumes and Windows drive text map to this computer: the lower-case label of
// each scanned drive that has one, to its letter and colon (the later letter wins on a shared
// label); and every drive letter's native root.
struct VolumeMap {
    QHash<QString, QString> labels;  // "my usb" -> "E:"
    QHash<QString, QString> roots;   // "E:" -> native root ending with a separator
    // The native path of a Windows path text that begins with a drive letter: the letter's
    // root, then the rest with native separators. Text of an unknown letter comes back as it is.
    QString to_native(const QString& windows_path) const;
};
VolumeMap drive_labels();

// True when the disk scan would reach songs in this folder (existing or not).
bool is_scanned(const QString& folder);

}  // namespace quarlo::library
