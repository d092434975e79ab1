#include "util/atomic_file.h"

#include "util/atomic_file_writer.h"

#include "util/file_sync.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <thread>

namespace quarlo::atomic_file {

bool is_held_error(const std::error_code& ec) {
    return ec == std::errc::permission_denied || ec == std::errc::device_or_resource_busy ||
           ec == std::errc::text_file_busy || ec == std::errc::operation_not_permitted;
}

namespace {

void default_rename(const QString& from, const QString& to) {
    std::filesystem::rename(std::filesystem::path(from.toStdString()), std::filesystem::path(to.toStdString()));
}

}  // namespace

Writer::Writer(const QString& path, Options options, const QString& suffix)
    : path_(path), options_(std::move(options)), file_(path + suffix) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw WriteError("cannot create the folder " + folder.toStdString(), false);
    if (!file_.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw WriteError("cannot create " + file_.fileName().toStdString() + ": " + file_.errorString().toStdString(), false);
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
