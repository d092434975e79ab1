#pragma once
// What util asks of the system's file calls, in plain types (no Qt), so that each platform's
// form is tested by the same tests: here, and cross built for Windows under Wine. One source per
// platform (file_native_posix.cpp, file_native_win32.cpp). Paths are the system's own form:
// the file name's bytes here, UTF-16 on Windows.
#include <cstdio>
#include <filesystem>
#include <string>

namespace quarlo::file_native {

using Path = std::filesystem::path;

// --- Opening a file for reading that may turn out to be no file at all: a named pipe would make
// the reader wait for a writer forever, and a device such as /dev/zero or NUL never ends.

enum class Refusal {
    None,
    Missing,     // nothing there (gone, or a link that points nowhere)
    NotRegular,  // a folder, device, pipe or socket
    Unreadable,  // access refused or another error of the system
};

struct Opened {
    int fd = -1;  // a read-only C runtime descriptor the caller closes; -1 when refused
    Refusal refusal = Refusal::None;
};

// Opens the regular file at path (links followed) for reading, without ever waiting for a
// writer or a device.
Opened open_regular(const Path& path);

// --- Forcing written data to the disk, which the standard library cannot do.

// Flushes the data of the open descriptor to the disk; false on failure or for no descriptor.
bool sync_fd(int fd);
// Makes a rename inside `folder` durable where the platform needs it; failures are ignored.
void sync_folder(const Path& folder);

// Opens a file for appending (the log); null when it cannot be opened. A missing file is made its
// owner's alone (0600) whatever the umask, where the file system keeps rights; one that is there
// keeps its rights. The path's characters arrive whole on every platform, a Hebrew user folder on
// Windows included.
std::FILE* open_append(const Path& path);

// --- Moves that never replace what is at the target.

enum class Outcome {
    Done,
    Exists,       // something is already at the target
    OtherVolume,  // a rename cannot cross volumes
    Failed,       // anything else: `error` says what
};
struct Result {
    Outcome outcome = Outcome::Done;
    std::string error;  // the system's message (UTF-8) when Failed
    bool ok() const { return outcome == Outcome::Done; }
};

// Renames `from` to `to` unless something is at `to`.
Result rename_no_replace(const Path& from, const Path& to);
// A new file `to` (never replacing one) with the data, modification time and rights of `from`
// (whatever the umask), forced to the disk; on failure nothing of it stays.
Result copy_synced(const Path& from, const Path& to);
// Removes one file.
Result remove_file(const Path& path);
// True when anything, a broken link included, is at the path.
bool entry_exists(const Path& path);

// --- Files and folders the program makes for itself, which nobody else's link can redirect.

// Readable and writable by its owner alone: what every file the program makes for itself gets.
inline constexpr int PRIVATE_MODE = 0600;

struct Created {
    int fd = -1;  // a write-only C runtime descriptor the caller closes; -1 when refused
    Result result;
};

// Creates a new empty regular file at `path` for writing. Whatever stood at the name (a file
// left by a cut write, a link, a pipe) is removed first and never followed or opened: a link's
// target keeps its bytes and its rights. A folder at the name is refused. `mode` (POSIX rights)
// is given to the open file exactly, whatever the umask, where the file system keeps rights;
// Windows gives the rights the folder passes on.
Created create_fresh(const Path& path, int mode = PRIVATE_MODE);
// Creates an empty regular file at `path` with exactly `mode`, as create_fresh does, where
// nothing is there yet; anything at the name (a file, a link) is left as it is: Exists. For a
// file that another library fills and keeps, such as a database, whose own creation would leave
// the rights to the umask.
Result create_empty(const Path& path, int mode = PRIVATE_MODE);
// Closes a descriptor create_fresh gave; false when the system reports a failure.
bool close_fd(int fd);

// Creates the folder and each missing folder above it with exactly `mode` (POSIX rights),
// whatever the umask, where the file system keeps rights; folders that were there, or that
// another process made meanwhile, keep theirs. Windows gives the rights the parent passes on.
Result make_dirs(const Path& path, int mode);

}  // namespace quarlo::file_native
