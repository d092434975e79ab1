/*
 * Replaces a file by way of a temporary one beside it. A Writer makes the folder, has create_fresh
 * open the temporary file with its final rights, takes the bytes, and on commit() flushes, syncs,
 * closes and renames it over the target. The free write() runs the same steps for content held in
 * one array. A failed step comes out as WriteError, and a Writer destroyed before its rename
 * succeeded removes the temporary file.
 */
#include "util/atomic_file.h"

#include "util/atomic_file_writer.h"

#include "util/file_sync.h"
#include "util/native_path.h"

#include <QFileInfo>
#include <filesystem>
#include <optional>
#include <thread>

namespace quarlo::atomic_file {

bool make_dirs(const QString& folder) { return file_native::make_dirs(file_native::native_path(folder), 0700).ok(); }

bool make_private_dir(const QString& folder) {
    if (!make_dirs(folder)) return false;
    // A file system that keeps no access rights (a FAT stick) refuses; there is nothing to keep.
    QFile::setPermissions(folder, PRIVATE_DIR);
    return true;
}

// The codes that make commit() wait and try again; with any other it gives up at once.
bool is_held_error(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy ||
           ec == std::errc::text_file_busy || ec == std::errc::operation_not_permitted;
}

namespace {

void default_rename(const QString& from, const QString& to) {
    std::filesystem::rename(file_native::native_path(from), file_native::native_path(to));
}

// The rights in the system's own form: 0640 for owner read and write, group read.
int posix_mode(QFileDevice::Permissions p) {
    // Flags without a row drop out, such as the User flags QFile::permissions also reports.
    // PRIVATE_FILE gives 0400 | 0200 = 0600.
    static constexpr struct {
        QFileDevice::Permission qt;
        int bit;
    } BITS[] = {
        {QFileDevice::ReadOwner, 0400}, {QFileDevice::WriteOwner, 0200}, {QFileDevice::ExeOwner, 0100},
        {QFileDevice::ReadGroup, 0040}, {QFileDevice::WriteGroup, 0020}, {QFileDevice::ExeGroup, 0010},
        {QFileDevice::ReadOther, 0004}, {QFileDevice::WriteOther, 0002}, {QFileDevice::ExeOther, 0001},
    };
    int mode = 0;
    for (const auto& b : BITS)
        if (p.testFlag(b.qt)) mode |= b.bit;
    return mode;
}

}  // namespace

void create_fresh(QFile& file, const QString& path, std::optional<QFileDevice::Permissions> mode, QIODevice::OpenMode open_mode) {
    const file_native::Created c =
        file_native::create_fresh(file_native::native_path(path), mode ? posix_mode(*mode) : file_native::PRIVATE_MODE);
    if (c.fd < 0) throw WriteError("cannot create " + path.toStdString() + ": " + c.result.error, false);
    // Once open succeeds, the QFile owns the descriptor and closes it; when it fails, the
    // descriptor and the new empty file are still to be cleaned up here.
    if (!file.open(c.fd, open_mode, QFileDevice::AutoCloseHandle)) {
        const std::string why = file.errorString().toStdString();
        file_native::close_fd(c.fd);
        QFile::remove(path);
        throw WriteError("cannot create " + path.toStdString() + ": " + why, false);
    }
}

Writer::Writer(const QString& path, Options options, const QString& suffix)
    : path_(path), tmp_(path + suffix), options_(std::move(options)) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!(options_.private_file ? make_private_dir(folder) : make_dirs(folder)))
        throw WriteError("cannot create the folder " + folder.toStdString(), false);
    // The rights the finished file will have are given to the temporary one before a byte is
    // written: a stricter file never passes through a looser moment, and the rename keeps them.
    std::optional<QFileDevice::Permissions> mode;
    // The first case that holds wins, so private_file overrides options_.permissions. With none,
    // create_fresh falls back to PRIVATE_MODE.
    if (options_.private_file) mode = PRIVATE_FILE;
    else if (options_.permissions) mode = options_.permissions;
    else if (QFileInfo::exists(path)) mode = QFile::permissions(path);
    create_fresh(file_, tmp_, mode);
}

Writer::~Writer() {
    if (committed_) return;
    // Closed first, because Windows may refuse to remove an open file.
    file_.close();
    QFile::remove(tmp_);
}

void Writer::write(const char* data, qint64 size) {
    if (size > 0 && file_.write(data, size) != size)
        throw WriteError("cannot write " + tmp_.toStdString() + ": " + file_.errorString().toStdString(), false);
}

void Writer::commit() {
    // Flushing hands Qt's buffer to the system; a sync before it would miss those bytes.
    if (!file_.flush()) throw WriteError("cannot write " + tmp_.toStdString() + ": " + file_.errorString().toStdString(), false);
    if (!file_sync::sync_file(file_)) throw WriteError("cannot sync " + tmp_.toStdString(), false);
    file_.close();
    const QString folder = QFileInfo(path_).absolutePath();
    // A replacement must throw filesystem_error to be retried; other exceptions leave commit()
    // unchanged.
    const auto rename = options_.rename ? options_.rename : default_rename;
    for (int attempt = 1;; ++attempt) {
        try {
            rename(tmp_, path_);
            // Set as soon as the rename succeeds, so the destructor leaves the temporary name
            // alone from here on.
            committed_ = true;
            file_sync::sync_folder(folder);
            return;
        } catch (const std::filesystem::filesystem_error& e) {
            if (!is_held_error(e.code())) throw WriteError(e.what(), false);
            // Checked after the attempt, so even tries = 0 renames once. The defaults wait 30, 60,
            // ... 270 ms between ten tries, 1350 ms in all.
            if (attempt >= options_.tries) throw WriteError(e.what(), true);
        }
        std::this_thread::sleep_for(options_.step * attempt);
    }
}

void write(const QString& path, const QByteArray& data, const Options& options) {
    Writer w(path, options);
    w.write(data);
    w.commit();
}

}  // namespace quarlo::atomic_file
