#pragma once
// Drive facts the music library needs: which drives exist and of what kind, their labels,
// substitute drives, folder listings with the statuses they report (cloud-only attribute bits
// included), the status of one file and the Documents and Music folders.
// Reached as sysutil().drives(), so tests can put two folders on two "drives".
//
// Drives are named the way DJ programs write them, by letter and colon ("C:"); each letter
// lies at a native root folder on the host (on Windows its own "C:\", on a Linux desktop the
// home folder and the mount points of removable media). Everything else is native paths.
#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace quarlo {

// What a folder listing or a status call tells of one file without opening it.
struct FileStatus {
    std::int64_t size = 0;
    double mtime = 0.0;            // last change of the content, seconds since 1970-01-01 UTC
    double birthtime = 0.0;        // creation time; 0 when the file system does not tell it
    double ctime = 0.0;            // the platform's ctime (on Windows the creation time)
    std::uint32_t attributes = 0;  // Windows file attribute bits; 0 where a platform has none
};

// One entry of a folder listing. The flags and the status describe the entry itself: links
// are not followed.
struct FolderEntry {
    QString name;
    bool is_dir = false;       // a directory (a link to one is not)
    bool is_junction = false;  // a mount-point reparse point
    bool is_link = false;      // a symbolic link of any kind
    FileStatus status;
};

// The kinds of drive the system reports for a letter that has a usable drive.
enum class DriveKind { Removable = 2, Fixed = 3, Network = 4, Optical = 5, RamDisk = 6 };

struct Drive {
    QString letter;  // "C:"
    QString root;    // native path of the drive's root folder, ending with a separator
    DriveKind kind = DriveKind::Fixed;
};

class Drives {
public:
    virtual ~Drives() = default;

    // Every letter that has a usable drive, in letter order (A first).
    virtual std::vector<Drive> drives() = 0;
    // True when the letter ("D:") is a substitute for a folder of another drive; false when
    // that cannot be told.
    virtual bool is_subst(const QString& letter) = 0;
    // The volume label of a drive root; "" when it has none or cannot be read (no medium).
    virtual QString volume_label(const QString& root) = 0;

    // The entries of one folder, read whole before they are returned; never opens a file.
    // Throws std::system_error when the folder cannot be listed (access denied, gone, drive
    // not ready).
    virtual std::vector<FolderEntry> list_folder(const QString& path) = 0;
    // The status of one file, following links; none when it cannot be read (missing,
    // unreachable, access refused). Asked for many files that may be gone, so it never throws.
    virtual std::optional<FileStatus> status(const QString& path) = 0;

    // The user's Documents folder; "" when the system does not tell it.
    virtual QString documents_folder() = 0;
    // The user's Music folder; "" when the system does not tell it.
    virtual QString music_folder() = 0;

    // The bytes the current user may still write on the volume of a drive root; none when that
    // cannot be told (no medium, no access).
    virtual std::optional<std::int64_t> free_bytes(const QString& root) { return std::nullopt; }
};

}  // namespace quarlo
