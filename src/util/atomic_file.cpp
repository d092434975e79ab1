#include "util/atomic_file.h"

#include "util/atomic_file_writer.h"

#include "util/file_sync.h"
#include "util/native_path.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <optional>
#include <thread>

namespace quarlo::atomic_file {

bool make_private_dir(const QString& folder) {
    if (!QDir().mkpath(folder)) return false;
    // A file system that keeps no access rights (a FAT stick) refuses; there is nothing to keep.
    QFile::setPermissions(folder, PRIVATE_DIR);
    return true;
}

bool is_held_error(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy ||
           ec == std::errc::text_file_busy || ec == std::errc::operation_not_permitted;
}

namespace {

void default_rename(const QString& from, const QString& to) {
    std::filesystem::rename(file_native::native_path(from), file_native::native_path(to));
}

}  // namespace

Writer::Writer(const QString& path, Options options, const QString& suffix)
    : path_(path), options_(std::move(options)), file_(path + suffix) {
    const QString folder = QFileInfo(path).absolutePath();
    if (options_.private_file) {
        if (!make_private_dir(folder)) throw WriteError("cannot create the folder " + folder.toStdString(), false);
    } else if (!QDir().mkpath(folder)) {
        throw WriteError("cannot create the folder " + folder.toStdString(), false);
    }
    // The rights the finished file will have are given to the temporary one before a byte is
    // written: a stricter file never passes through a looser moment, and the rename keeps them.
    std::optional<QFileDevice::Permissions> mode;
    if (options_.private_file) mode = PRIVATE_FILE;
    else if (options_.permissions) mode = options_.permissions;
    else if (QFileInfo::exists(path)) mode = QFile::permissions(path);
    const bool opened = mode ? file_.open(QIODevice::WriteOnly | QIODevice::Truncate, *mode)
                             : file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
    if (!opened)
        throw WriteError("cannot create " + file_.fileName().toStdString() + ": " + file_.errorString().toStdString(), false);
    // A temporary file left by an earlier run was opened with the rights it had. (A file system
    // that keeps no rights refuses, and has none to lose.)
    if (mode) file_.setPermissions(*mode);
}

Writer::~Writer() {
    if (committed_) return;
    file_.close();
    QFile::remove(file_.fileName());
}

void Writer::write(const char* data, qint64 size) {
    if (size > 0 && file_.write(data, size) != size)
        throw WriteError("cannot write " + file_.fileName().toStdString() + ": " + file_.errorString().toStdString(), false);
}

void Writer::commit() {
    const QString tmp = file_.fileName();
    if (!file_.flush()) throw WriteError("cannot write " + tmp.toStdString() + ": " + file_.errorString().toStdString(), false);
    if (!file_sync::sync_file(file_)) throw WriteError("cannot sync " + tmp.toStdString(), false);
    file_.close();
    const QString folder = QFileInfo(path_).absolutePath();
    const auto rename = options_.rename ? options_.rename : default_rename;
    for (int attempt = 1;; ++attempt) {
        try {
            rename(tmp, path_);
            committed_ = true;
            file_sync::sync_folder(folder);
            return;
        } catch (const std::filesystem::filesystem_error& e) {
            if (!is_held_error(e.code())) throw WriteError(e.what(), false);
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
