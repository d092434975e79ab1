// The background scan that keeps the disk index current, and the single-file updates.
#include "library/library.h"

#include "library/disk_index.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/tags.h"
#include "util/log.h"
#include "util/worker.h"

#include <QHash>
#include <QSet>
#include <chrono>
#include <cmath>
#include <map>

namespace quarlo {

using namespace library;

namespace {

constexpr std::size_t BATCH = 300;
constexpr int REBUILD_EVERY = 3000;
// Each rebuild reads the whole library, so on a large first scan they would grow to dominate
// it: the scan waits after each one at least this many times as long as it took.
constexpr int REBUILD_SPACING = 3;

using Clock = std::chrono::steady_clock;

struct Cached {
    double mtime = 0.0;
    std::int64_t size = 0;
    bool has_added = false;
    bool tags_unread = false;
};

// Ends with a backslash, so that a prefix test stops at a folder boundary.
QString folder_key(const QString& path) {
    QString k = path_key(path);
    if (!k.endsWith(QLatin1Char('\\'))) k += QLatin1Char('\\');
    return k;
}

bool under_any(const QString& key, const QStringList& folder_keys) {
    for (const QString& f : folder_keys)
        if (key.startsWith(f)) return true;
    return false;
}

// Thrown inside a scan when its library is going away.
struct ScanStopped {};

// What a scan could not read, told once at its end: how many files of each kind, with the
// first few names, so that "why is this song missing?" has an answer in the log.
class Skipped {
public:
    void note(TagFailure why, const QString& path) {
        Kind& k = kinds_[why];
        if (k.count++ < SHOWN) k.names << path;
    }
    void log() const {
        for (const auto& [why, k] : kinds_) {
            QString names = k.names.join(QStringLiteral(", "));
            if (k.count > SHOWN) names += QStringLiteral(" and %1 more").arg(k.count - SHOWN);
            qCWarning(lcLibrary, "%s %d %s: %s", what(why), k.count, kind(why), qUtf8Printable(names));
        }
    }

private:
    static constexpr int SHOWN = 5;
    struct Kind {
        int count = 0;
        QStringList names;
    };
    static const char* what(TagFailure why) {
        switch (why) {
        case TagFailure::NotRegular: return "Scan left out";
        case TagFailure::Unreadable: return "Scan could not open";
        default: return "Scan found";
        }
    }
    static const char* kind(TagFailure why) {
        switch (why) {
        case TagFailure::NotRegular: return "files that are not regular files (devices, pipes, sockets)";
        case TagFailure::Missing: return "files gone before they could be read, or links to nothing";
        case TagFailure::NotAudio: return "files empty, damaged or of a format no tag reader knows";
        default: return "files";
        }
    }
    std::map<TagFailure, Kind> kinds_;
};

// Thrown inside a scan when the index it writes was moved aside meanwhile: the scan starts over
// on the fresh one.
struct IndexReplaced {};

}  // namespace

Library::~Library() {
    {
        std::lock_guard hold(workers_mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    std::unique_lock hold(workers_mutex_);
    workers_done_.wait(hold, [this] { return workers_ == 0; });
}

void Library::rescan() { start_job(QStringLiteral("library scan"), [this] { _scan(); }); }

void Library::_scan() {
    if (!_scan_lock.try_lock()) return;
    {
        std::lock_guard guard(removed_mutex_);
        removed_during_scan_.clear();
    }
    scanning = true;
    scan_count = 0;
    // One walk over the drives; a pass that meets the index locked or moved aside starts over.
    auto pass = [&] {
        const int generation = index_generation_;
        scan_count = 0;
        auto db = _db();
        QHash<QString, Cached> cached;
        {
            auto q = db->prepare(index::SCAN_ROWS);
            while (q.step()) cached.insert(q.text(0), Cached{q.real(1), q.integer(2), !q.is_null(3), q.integer(4) != 0});
        }
        const QStringList roots = scan_roots();
        QStringList gdrive;
        for (const QString& r : google_drive_roots()) gdrive << path_key(r);

        QSet<QString> seen;
        seen.reserve(cached.size());
        std::vector<index::Row> batch;
        std::vector<std::pair<double, QString>> fill_added;
        int new_since_rebuild = 0;
        Clock::time_point next_rebuild_at{};
        QStringList failed;
        Skipped skipped;

        auto insert = db->prepare(index::INSERT);
        auto fill = db->prepare(index::FILL_ADDED);
        auto flush = [&] {
            if (batch.empty() && fill_added.empty()) return;
            // Rows written now would land in the damaged file that was moved aside.
            if (index_generation_ != generation) throw IndexReplaced{};
            sqlite::Transaction tx(*db);
            // The write lock is held from here on, so a removal either shows in this set now or
            // deletes the rows after this commit.
            std::unordered_set<QString> removed;
            {
                std::lock_guard guard(removed_mutex_);
                removed = removed_during_scan_;
            }
            for (const index::Row& row : batch)
                if (!removed.count(row.path)) index::write_row(insert, row);
            for (const auto& [added, path] : fill_added) {
                fill.bind_all(added, path);
                fill.run();
            }
            tx.commit();
            batch.clear();
            fill_added.clear();
        };

        for (const QString& root : roots) {
            AudioWalk walk(root);
            WalkItem item;
            while (walk.next(item)) {
                if (closing_) throw ScanStopped{};
                ++scan_count;
                const auto found = cached.constFind(item.path);
                // The index's own text of a path it knows: the set of a rescan then holds no
                // second copy of a hundred thousand paths.
                seen.insert(found == cached.constEnd() ? item.path : found.key());
                const Cached* row = found == cached.constEnd() ? nullptr : &*found;
                const bool unchanged =
                    row && std::fabs(row->mtime - item.status.mtime) < 1.0 && row->size == item.status.size;
                const QString key = path_key(item.path);
                const bool in_traktor = nml.get()->contains(key);
                // A row left without tags because Traktor had the song is read once Traktor no
                // longer gives its names.
                const bool read_now = unchanged && row->tags_unread && !in_traktor &&
                                      !is_cloud_only(item.path, item.status, gdrive);
                if (unchanged && !read_now) {
                    if (!row->has_added) {
                        fill_added.emplace_back(added_time(item.status), item.path);
                        ++new_since_rebuild;
                        if (fill_added.size() >= BATCH) flush();
                    }
                    continue;
                }
                index::Row r{item.path, item.status, {}, false};
                if (in_traktor) {
                    r.tags_unread = true;
                } else if (!is_cloud_only(item.path, item.status, gdrive)) {
                    try {
                        TagReading read = read_tags_checked(item.path);
                        if (read.failure != TagFailure::None) skipped.note(read.failure, item.path);
                        // A device or a pipe named like a song is no song: it gets no row, and an
                        // old row of a file it replaced counts as stale.
                        if (read.failure == TagFailure::NotRegular) {
                            seen.remove(item.path);
                            continue;
                        }
                        r.tags = std::move(read.tags);
                    } catch (...) {
                        log::error_current(lcLibrary(), QStringLiteral("read_tags %1").arg(item.path));
                    }
                }
                batch.push_back(std::move(r));
                ++new_since_rebuild;
                if (batch.size() >= BATCH) flush();
                if (new_since_rebuild >= REBUILD_EVERY && Clock::now() >= next_rebuild_at) {
                    flush();
                    new_since_rebuild = 0;
                    const Clock::time_point start = Clock::now();
                    rebuild();
                    const Clock::time_point end = Clock::now();
                    next_rebuild_at = end + (end - start) * REBUILD_SPACING;
                }
            }
            for (const QString& f : walk.failed_folders()) {
                failed << folder_key(f);
                qCWarning(lcLibrary, "Scan could not list %s", qUtf8Printable(f));
            }
        }
        flush();
        if (index_generation_ != generation) throw IndexReplaced{};

        QStringList prefixes;
        for (const QString& r : roots) prefixes << folder_key(r);
        QStringList stale;
        for (auto it = cached.constBegin(); it != cached.constEnd(); ++it) {
            const QString& path = it.key();
            if (seen.contains(path)) continue;
            const QString key = path_key(path);
            // A folder that could not be listed says nothing about the files in it.
            if (under_any(key, prefixes) && !under_any(key, failed)) stale << path;
        }
        index::delete_rows(*db, stale);
        skipped.log();
        qCInfo(lcLibrary, "Scan done: %d audio files, %d removed", int(seen.size()), int(stale.size()));
    };

    try {
        on_change();
        bool healed = false;
        for (int attempt = 0;; ++attempt) {
            try {
                pass();
                break;
            } catch (const IndexReplaced&) {
                qCInfo(lcLibrary, "Scan starts over on the new index");
            } catch (const sqlite::Error& e) {
                if (index::is_damaged(e) && !healed) {
                    healed = true;
                    heal_index(e);
                    continue;
                }
                if (!index::is_busy(e) || attempt >= index::BUSY_RETRIES) throw;
                const int wait = index::retry_after(attempt);
                qCWarning(lcLibrary, "Scan met index.db locked by another program; it tries again in %d s", wait);
                if (!pause_before_retry(wait)) throw ScanStopped{};
            }
        }
    } catch (const ScanStopped&) {
        scanning = false;
        _scan_lock.unlock();
        return;
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("Scan failed"));
    }
    // The scan counts as running until its songs are in the published snapshot, and the change
    // notice that follows already sees it ended.
    try {
        rebuild_then([this] { scanning = false; });
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("Rebuild after the scan failed"));
        scanning = false;
        try {
            on_change();
        } catch (...) {
            log::error_current(lcLibrary(), QStringLiteral("Scan end notice"));
        }
    }
    _scan_lock.unlock();
}

void Library::add_file(const QString& path) { add_files({path}); }

void Library::add_files(const QStringList& paths) {
    for (const QString& p : paths) _store_file(p);
    rebuild();
}

void Library::remove_files(const QStringList& paths) {
    {
        std::lock_guard guard(removed_mutex_);
        for (const QString& p : paths) removed_during_scan_.insert(p);
    }
    try {
        index::delete_rows(*_db(), paths);
    } catch (const sqlite::Error& e) {
        // A fresh index holds none of these rows.
        if (!index::is_damaged(e)) throw;
        heal_index(e);
    }
    rebuild();
}

}  // namespace quarlo
