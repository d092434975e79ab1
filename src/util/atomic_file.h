#pragma once
// The one way this program rewrites a file: the new content goes to the file's name with ".tmp"
// appended, is flushed and synced to disk, and is then renamed over the old file. A reader (or a
// crash) therefore sees the old content or the new, never a mix. The new file keeps the access
// rights the old one had; a file that was not there is its owner's alone unless asked otherwise.
#include <QByteArray>
#include <QFile>
#include <QFileDevice>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace quarlo::atomic_file {

// Thrown when the file could not be replaced; `held` is true when another program kept the file
// through every try, false for any other failure (the old content is kept in both cases).
class WriteError : public std::runtime_error {
public:
    WriteError(const std::string& what, bool held) : std::runtime_error(what), held(held) {}
    bool held;
};

struct Options {
    int tries = 10;                                   // renames tried while the file is held
    std::chrono::milliseconds step{30};              // wait after try n is n * step
    // Replaces `to` by `from`; the default is the file system's rename. Tests inject a refusing one.
    std::function<void(const QString& from, const QString& to)> rename;
    // The file is for the user alone (it holds credentials): readable and writable by its owner
    // only, whatever it was before, in a folder only its owner may enter.
    bool private_file = false;
    // The rights the file gets, whatever it had before and whatever the process's umask; none
    // keeps the old file's rights, or makes a new file its owner's alone.
    std::optional<QFileDevice::Permissions> permissions;
};

// Readable and writable (a folder: also enterable) by its owner alone.
inline constexpr QFileDevice::Permissions PRIVATE_FILE = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
inline constexpr QFileDevice::Permissions PRIVATE_DIR =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;

// Creates `folder` and each missing folder above it, every one of them its owner's alone
// (PRIVATE_DIR) whatever the process's umask; folders that were there keep their rights. False
// when it cannot be created. The one way the program makes a folder of its own.
bool make_dirs(const QString& folder);

// As make_dirs, and `folder` itself is made its owner's alone even when it was there, where the
// file system keeps access rights.
bool make_private_dir(const QString& folder);

// Opens `file` (unopened) for writing on a new empty file at `path`, which the caller names in
// its messages (the open file knows no name). Whatever stood at the name is removed first, never
// followed: a link planted there keeps its target's bytes and rights. The file gets `mode`
// exactly, whatever the umask; none makes it its owner's alone (file_native::PRIVATE_MODE). Throws WriteError.
void create_fresh(QFile& file, const QString& path, std::optional<QFileDevice::Permissions> mode = std::nullopt,
                  QIODevice::OpenMode open_mode = QIODevice::WriteOnly);

// True for the errors a rename gets while another program holds the target open.
bool is_held_error(const std::error_code& ec);

// Writes `data` to `path` as described above; creates the folder when missing. Throws WriteError.
void write(const QString& path, const QByteArray& data, const Options& options = {});

}  // namespace quarlo::atomic_file
