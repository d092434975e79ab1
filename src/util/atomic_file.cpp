#include "util/atomic_file.h"

#include "util/file_sync.h"

#include <QDir>
#include <QFile>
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

void write(const QString& path, const QByteArray& data, const Options& options) {
    const QString tmp = path + QStringLiteral(".tmp");
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder)) throw WriteError("cannot create the folder " + folder.toStdString(), false);

    {
        QFile f(tmp);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw WriteError("cannot create " + tmp.toStdString() + ": " + f.errorString().toStdString(), false);
        if (f.write(data) != data.size() || !f.flush())
            throw WriteError("cannot write " + tmp.toStdString() + ": " + f.errorString().toStdString(), false);
        if (!file_sync::sync_file(f)) throw WriteError("cannot sync " + tmp.toStdString(), false);
        f.close();
    }

    const auto rename = options.rename ? options.rename : default_rename;
    for (int attempt = 1;; ++attempt) {
        try {
            rename(tmp, path);
            file_sync::sync_folder(folder);
            return;
        } catch (const std::filesystem::filesystem_error& e) {
            if (!is_held_error(e.code())) throw WriteError(e.what(), false);
            if (attempt >= options.tries) throw WriteError(e.what(), true);
        }
        std::this_thread::sleep_for(options.step * attempt);
    }
}

}  // namespace quarlo::atomic_file
