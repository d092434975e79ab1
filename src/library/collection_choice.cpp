/*
 * Finds Traktor's collection.nml under the documents folder and settles which one to read when
 * several Traktor folders exist. find_collection lists the candidates, ranks them by running
 * version, remembered path and modification time, and lets the DJ's choice override the result at
 * the end. The choice reader and the remembered path are shared state behind one mutex; the
 * remembered path is filled from disk on first use and written back when a running Traktor points
 * elsewhere. choice_mismatch and traktor_folders repeat the listing for their reports and change
 * none of that state.
 */
#include "library/collection_choice.h"

#include "os/sysutil.h"
#include "core/folders.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/track.h"
#include "util/atomic_file.h"
#include "util/codepoints.h"
#include "util/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QVersionNumber>
#include <algorithm>
#include <mutex>

namespace quarlo::library {
namespace {

std::mutex g_mutex;
std::function<std::optional<QString>()> g_choice;
std::optional<QString> g_last;

QString memo_path() { return folders::data_dir() + QStringLiteral("/traktor_collection.txt"); }

// The inner path() drops the file name and the outer fileName() takes the last part left, so
// ".../Traktor 4.4.2/collection.nml" gives "Traktor 4.4.2".
QString folder_name(const QString& path) { return QFileInfo(QFileInfo(path).path()).fileName(); }

double mtime_of(const QString& path) { return file_status(path).mtime; }

// The file modified most recently; the first of equal times.
QString newest_of(const QStringList& files) {
    QString best;
    double best_time = 0;
    for (const QString& f : files) {
        const double t = mtime_of(f);
        // The first file is taken whatever its time, so a list of paths still gives a result when
        // no time is above 0.
        if (best.isEmpty() || t > best_time) {
            best = f;
            best_time = t;
        }
    }
    return best;
}

// The first file whose folder is named exactly `choice`.
std::optional<QString> chosen_file(const QStringList& files, const std::optional<QString>& choice) {
    if (!choice || choice->isEmpty()) return std::nullopt;
    for (const QString& f : files)
        if (folder_name(f) == *choice) return f;
    return std::nullopt;
}

}  // namespace

void set_collection_choice(std::function<std::optional<QString>()> choice) {
    std::lock_guard lock(g_mutex);
    g_choice = std::move(choice);
}

std::optional<QString> collection_choice() {
    std::function<std::optional<QString>()> choice;
    {
        std::lock_guard lock(g_mutex);
        // The reader is copied so that it runs after the lock is released: g_mutex is not
        // recursive, and a reader that called a locking function of this file would otherwise
        // deadlock.
        choice = g_choice;
    }
    return choice ? choice() : std::nullopt;
}

std::optional<QString> last_collection() {
    std::lock_guard lock(g_mutex);
    return g_last;
}

void set_last_collection(std::optional<QString> path) {
    std::lock_guard lock(g_mutex);
    g_last = std::move(path);
}

QString documents_dir() {
    const QString docs = drives().documents_folder();
    return docs.isEmpty() ? join_path(home(), QStringLiteral("Documents")) : docs;
}

QStringList _collections() {
    const QDir ni(join_path(documents_dir(), QStringLiteral("Native Instruments")));
    QStringList out;
    // Hidden and system folders are listed too. The sort order matters later: equal times in
    // newest_of and first matches in pick_collection and chosen_file go to the earlier name.
    const QStringList folders =
        ni.entryList(QDir::Dirs | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QString& name : folders) {
        if (!name.startsWith(QStringLiteral("traktor"), Qt::CaseInsensitive)) continue;
        const QString file = join_path(ni.filePath(name), QStringLiteral("collection.nml"));
        if (QFileInfo(file).isFile()) out << file;
    }
    return out;
}

std::vector<int> _folder_version(const QString& path) {
    // Anchored at the end of the name, trailing white space allowed: "Traktor 4.4.2" gives 4, 4,
    // 2, while "Traktor 3 Backup" gives an empty vector.
    static const QRegularExpression tail(QStringLiteral("(\\d+(?:\\.\\d+)*)\\s*$"));
    const auto m = tail.match(folder_name(path));
    std::vector<int> out;
    if (!m.hasMatch()) return out;
    for (const QString& part : m.captured(1).split(QLatin1Char('.'))) out.push_back(part.toInt());
    return out;
}

std::optional<TraktorVersion> running_traktor() {
    try {
        const std::optional<QVersionNumber> v = sysutil().traktor_version();
        if (!v || v->isNull()) return std::nullopt;
        // segmentAt gives 0 for a segment that is absent, so version 4.4 becomes 4, 4, 0.
        return TraktorVersion{v->segmentAt(0), v->segmentAt(1), v->segmentAt(2)};
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("traktor version"));
        return std::nullopt;
    }
}

QString pick_collection(const QStringList& files, const std::optional<TraktorVersion>& running, const QString& last,
                        const QString& newest) {
    if (running) {
        const std::vector<int> want(running->begin(), running->end());
        for (const QString& f : files)
            if (_folder_version(f) == want) return f;
        QStringList same_major;
        for (const QString& f : files) {
            const std::vector<int> v = _folder_version(f);
            if (!v.empty() && v.front() == (*running)[0]) same_major << f;
        }
        if (!same_major.isEmpty()) return newest_of(same_major);
    }
    // `files` holds what was just listed, so a remembered path whose file has gone is dropped
    // here, as is an empty one.
    return files.contains(last) ? last : newest;
}

std::optional<QString> find_collection() {
    const QStringList files = _collections();
    if (files.isEmpty()) return std::nullopt;
    const QString newest = newest_of(files);
    const std::optional<TraktorVersion> running = running_traktor();
    if (!last_collection()) {
        QFile memo(memo_path());
        QString text;
        if (memo.open(QIODevice::ReadOnly)) text = QString::fromUtf8(memo.readAll()).trimmed();
        // Stored even when the memo is absent or blank: "" is no longer none, so later calls skip
        // the disk.
        set_last_collection(text);
    }
    const QString last = last_collection().value_or(QString());
    const QString path = pick_collection(files, running, last, newest);
    // Only a running Traktor changes the memory, and only when the picked folder shares its major
    // version. With Traktor 4 running and just a version 3 folder present, the pick is a fallback,
    // and storing it would remember a Traktor that did not run.
    if (running && path != last) {
        const std::vector<int> v = _folder_version(path);
        if (!v.empty() && v.front() == (*running)[0]) {
            // Memory is updated before the disk, so a failed write leaves this run correct and is
            // only logged; the search itself still succeeds.
            set_last_collection(path);
            try {
                if (!atomic_file::make_dirs(folders::data_dir())) throw std::runtime_error("cannot create the data folder");
                atomic_file::write(memo_path(), path.toUtf8());
            } catch (...) {
                qCWarning(lcLibrary, "could not remember the Traktor collection");
            }
        }
    }
    // The choice is applied last, so the running Traktor is remembered even while the DJ has
    // chosen another folder. A chosen folder that is no longer listed yields to the automatic
    // path.
    if (const auto chosen = chosen_file(files, collection_choice())) return chosen;
    return path;
}

std::optional<std::pair<QString, QString>> choice_mismatch() {
    const QStringList files = _collections();
    const std::optional<TraktorVersion> running = running_traktor();
    const std::optional<QString> choice = collection_choice();
    // A file from chosen_file also proves that `choice` holds a value, which the dereferences
    // below rely on.
    if (!running || !chosen_file(files, choice)) return std::nullopt;
    // With empty fallbacks, an empty result means that no folder has the running major version,
    // and then no mismatch is reported.
    const QString path = pick_collection(files, running, QString(), QString());
    const QString name = path.isEmpty() ? QString() : folder_name(path);
    if (!name.isEmpty() && name != *choice) return std::make_pair(*choice, name);
    return std::nullopt;
}

std::vector<std::pair<QString, std::optional<int>>> traktor_folders() {
    QStringList files = _collections();
    std::vector<std::pair<std::vector<int>, QString>> sorted;
    for (const QString& f : files) sorted.emplace_back(_folder_version(f), f);
    // Vectors compare number by number, so 4.10 comes before 4.9, and a folder without a version,
    // an empty vector, comes last. The stable sort keeps name order among equal versions.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    static const QRegularExpression entries(QStringLiteral("<COLLECTION ENTRIES=\"(\\d+)\""));
    std::vector<std::pair<QString, std::optional<int>>> out;
    for (const auto& [version, f] : sorted) {
        std::optional<int> count;
        QFile file(f);
        if (file.open(QIODevice::ReadOnly)) {
            QStringDecoder decode(QStringDecoder::Utf8);
            // Reads a bounded head however large the collection is. A UTF-8 character takes at
            // most four bytes, so 16000 bytes hold at least 4000 characters if the file is that
            // long.
            const QString head = cp::left(decode(file.read(16000)), 4000);
            const auto m = entries.match(head);
            bool ok = false;
            const int n = m.hasMatch() ? m.captured(1).toInt(&ok) : 0;
            // `ok` stays false without a match, and toInt clears it for a number too large for an
            // int; the folder is then still listed, with no count.
            if (ok) count = n;
        }
        out.emplace_back(folder_name(f), count);
    }
    return out;
}

}  // namespace quarlo::library
