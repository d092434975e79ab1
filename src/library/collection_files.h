#pragma once
// What the readers of other DJ programs' collections share: the drive letters of this computer
// in both directions, folder listings by a Windows wildcard, change stamps from those listings,
// a cache of parsed files kept while their time and size stay, and the rounding of tempos.
#include "library/collections.h"
#include "library/scan_roots.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <string_view>
#include <vector>

namespace quarlo::library {

// The native root of every drive letter present now (no labels).
VolumeMap volume_roots();

// The Windows text of a path of this computer ("C:\Music\_Serato_"), by the drive whose root
// holds it; none when no drive does.
std::optional<QString> windows_text(const VolumeMap& volumes, const QString& native_path);

// The path of this computer for Windows text found in a DJ program's file: normalised, then
// put on its drive's root.
QString native_path(const VolumeMap& volumes, QStringView windows_text);

// True when `name` matches `pattern` ("*" any run, "?" one character), letter case aside.
bool wildcard_match(QStringView pattern, QStringView name);

struct ListedFile {
    QString path;
    FileStatus status;  // as the listing reported it
};

enum class Listed { files, folders };

// The entries of one folder whose names match the pattern, in the listing's order; names that
// begin with "." never match. A folder that cannot be listed (missing, no access) gives none.
std::vector<ListedFile> list_matching(const QString& folder, QStringView pattern, Listed kind = Listed::files);

// True when the path names a regular file (a folder of that name does not count).
bool is_file(const QString& path);

// True when the file's name ends with `suffix` and the folders above it are named `folders`,
// nearest last ("History", "Sessions"), letter case aside.
bool lies_in(const QString& path, const QStringList& folders, QStringView suffix);

inline FileStamp stamp_of(const ListedFile& f) { return {f.path, f.status.mtime, f.status.size}; }
// The triple of one file, or none when its status cannot be read.
std::optional<FileStamp> stamp_of(const QString& path);

// To the nearest hundredth, an exact half to the even hundredth; numbers too large to carry
// hundredths stay as they are.
inline double round2(double x) { return std::fabs(x) < 1e15 ? std::nearbyint(x * 100.0) / 100.0 : x; }

// A decimal number as the DJ programs write one: white space around it, an optional sign,
// digits with an optional decimal point, an optional exponent. None for anything else,
// infinities and the like included.
std::optional<double> parse_decimal(std::string_view text);
// A whole number: white space around it, an optional sign, digits; none for anything else or
// a number past 64 bits.
std::optional<std::int64_t> parse_integer(std::string_view text);

// Parsed files by path, each kept with the modification time and size it had when parsed, so a
// file that did not change is not read again. Safe to share between threads.
template <class T>
class FileCache {
public:
    // The value for the file: the cached one while time and size match, else parse() stored anew.
    T get(const ListedFile& f, const std::function<T()>& parse) {
        {
            std::lock_guard hold(mutex_);
            const auto it = items_.constFind(f.path);
            if (it != items_.constEnd() && it->mtime == f.status.mtime && it->size == f.status.size) return it->value;
        }
        T value = parse();
        std::lock_guard hold(mutex_);
        items_.insert(f.path, Item{f.status.mtime, f.status.size, value});
        return value;
    }
    // Forgets the files directly or deeper below `folder` that are not in `kept` (gone since).
    void forget_others(const QString& folder, const QSet<QString>& kept) {
        std::lock_guard hold(mutex_);
        for (auto it = items_.begin(); it != items_.end();) {
            const QString& path = it.key();
            const bool below = path.size() > folder.size() && path.startsWith(folder) &&
                               (path[folder.size()] == QLatin1Char('/') || path[folder.size()] == QLatin1Char('\\'));
            if (below && !kept.contains(path)) it = items_.erase(it);
            else ++it;
        }
    }
    std::size_t size() const {
        std::lock_guard hold(mutex_);
        return std::size_t(items_.size());
    }

private:
    struct Item {
        double mtime;
        std::int64_t size;
        T value;
    };
    mutable std::mutex mutex_;
    QHash<QString, Item> items_;
};

}  // namespace quarlo::library
