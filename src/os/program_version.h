#pragma once
// Which Traktor runs: the file version of a Windows program (read from the version record in its
// file) and the per-process cache the OS layer keeps of it.
#include <QByteArrayView>
#include <QString>
#include <QVersionNumber>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace quarlo::winutil {

// The file version (major, minor, build) in a Windows program file's version record; none when
// the data holds no such record.
std::optional<QVersionNumber> pe_file_version(QByteArrayView file_data);
// The same for a file on disk; none when it cannot be read.
std::optional<QVersionNumber> pe_file_version_of(const QString& path);

// Whether an executable name is Traktor's: "traktor.exe", or one starting with "traktor pro".
bool is_traktor_image(const QString& image);

// The versions of the Traktor processes seen by the last call. A process is read once while it
// runs (a failed read included), and entries of ended processes go at the next call.
class TraktorVersions {
public:
    struct Process {
        qint64 pid;
        QString image;  // executable name
    };
    using Reader = std::function<std::optional<QVersionNumber>(qint64 pid)>;

    // The single version among the running Traktor processes; none when there is no Traktor,
    // none could be read, or two differ.
    std::optional<QVersionNumber> current(const std::vector<Process>& running, const Reader& read);

private:
    std::mutex lock_;
    std::map<qint64, std::optional<QVersionNumber>> seen_;
};

}  // namespace quarlo::winutil
