#pragma once
// The one music library: the disk index merged with the collections of Traktor, Rekordbox,
// Serato and VirtualDJ into one immutable, versioned snapshot of finalized tracks, rebuilt
// whenever a source changes; a background scan keeps the index current.
#include "library/collections.h"
#include "library/snapshot.h"
#include "util/sqlite.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace quarlo {

class Settings;

namespace library {
struct RebuildMemo;
}

class Library {
public:
    // Creates the data folder (throws std::runtime_error when it cannot). Reads no file and
    // starts no thread. on_change is told after every rebuild and when a scan starts, on the
    // thread that did it.
    explicit Library(std::function<void()> on_change = {});
    // Stops a running scan at its next file and waits for it to end.
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    QString db_path;
    std::function<void()> on_change;

    // The published (version, tracks) pair; one read gives a version and its own list.
    std::shared_ptr<const library::Snapshot> snapshot() const { return snapshot_.load(std::memory_order_acquire); }
    // The list of the current snapshot.
    std::shared_ptr<const std::vector<TrackPtr>> tracks() const;

    // Kept by the reloads; each collection map is replaced whole, never changed in place.
    std::optional<QString> nml_path;
    double nml_mtime = 0.0;
    library::Published<library::TrackMap> nml;
    library::Published<library::PlaylistMap> playlists;
    const Settings* settings = nullptr;  // assigned by the shell
    // Rekordbox, Serato and VirtualDJ, one record each.
    library::Collections others;
    // Their history sets: Rekordbox's, then Serato's, then VirtualDJ's, each oldest first.
    std::vector<library::HistorySet> other_history() const;

    // True from a scan's start until its closing rebuild is published.
    std::atomic<bool> scanning{false};
    std::atomic<std::int64_t> scan_count{0};  // audio files met by the running (or last) scan

    // How Rekordbox, Serato and VirtualDJ are found and read; installed by main (empty hooks
    // find nothing). Set before the first reload.
    library::CollectionReaders readers;

    // --- collection reloads ---
    // False when the DJ switched the program ("traktor", "rekordbox", "serato", "virtualdj") off.
    bool use(const QString& key) const;
    // UI thread: Traktor's collection and a first rebuild, then the other programs' reload job
    // and the first scan.
    void start();
    // UI thread.
    bool reload_nml();
    // Traktor's reload (and a rebuild when it changed something) on this thread; the other
    // programs' reload job started or queued. Their files change during a set, and reading them
    // must not hold up the search window's opening.
    void reload_nml_if_changed();

    // The reload of Rekordbox, Serato and VirtualDJ on a worker, which rebuilds when any of them
    // changed; while one runs, one more run is queued. Returns at once.
    void reload_others_later();
    // Waits until no reload job runs or waits to run.
    void wait_reloads();
    // The three reloads and one rebuild when something changed, on this thread; true when it
    // rebuilt. Reloads never interleave.
    bool reload_others();
    // One program each; true when the snapshot must be rebuilt. Called by reload_others.
    bool reload_rb();
    bool reload_serato();
    bool reload_vdj();

    // --- disk index ---
    // A new connection to the index, table present; the caller closes it.
    std::unique_ptr<sqlite::Db> _db() const;
    // Reads one file's status and tags and writes its row; logs a failure, never throws.
    void _store_file(const QString& path);

    // --- snapshot ---
    // Builds and publishes a new snapshot from the current sources, then calls on_change. Any
    // thread; rebuilds never interleave. On failure the snapshot stays and the error is thrown.
    void rebuild();
    // How many rebuilds merged only what had changed (the others merged every source).
    std::atomic<std::int64_t> _partial_rebuilds{0};

    // --- lookups (UI thread) ---
    TrackPtr fresh(const TrackPtr& track);
    TrackPtr by_path(const QString& path);
    TrackPtr find_playing(const QString& artist, const QString& title) const;

    // --- scan and file updates ---
    // Starts a scan on a worker thread of its own and returns at once.
    void rescan();
    void add_file(const QString& path);
    void add_files(const QStringList& paths);
    // Forgets these paths (spelled exactly as stored), then rebuilds. Throws when the index
    // cannot be written.
    void remove_files(const QStringList& paths);
    // The scan itself; at most one runs at a time, a second call while one runs returns at once.
    void _scan();

private:
    // rebuild, with `before_change` run once the new snapshot is published, before on_change.
    void rebuild_then(const std::function<void()>& before_change);
    // The next snapshot from what changed since the last rebuild alone: the index rows logged
    // since, the files of songs only a DJ program knows, and the songs shown with names this
    // program wrote. Full when the change is large or not known that way (a collection read
    // again, other playlists, another register, vocabulary or index file); Busy when the UI
    // thread met index.db locked. Under _lock.
    enum class Update { Done, Full, Busy };
    Update update_changed(const std::shared_ptr<const library::Snapshot>& previous,
                          std::shared_ptr<library::Snapshot>& snap);
    // The merge of every source; false when the UI thread met index.db locked. Under _lock.
    bool rebuild_full(const std::shared_ptr<const library::Snapshot>& previous, std::shared_ptr<library::Snapshot>& snap);
    // A rebuild that the UI thread could not do without waiting on a lock of index.db, on a
    // worker of its own that waits and retries.
    void rebuild_later(const std::function<void()>& before_change);
    // Runs `read` on a connection to the index for a rebuild, which only the calling thread may
    // use (it takes no lock of its own). On the UI thread it waits only briefly for a lock that
    // another connection holds (false: the lock stayed). A damaged index is moved aside and
    // `read` runs again on a fresh one.
    bool read_index_rows(const std::function<void(sqlite::Db&)>& read);

    // Runs fn on a worker thread that the destructor waits for; false while closing.
    bool start_job(const QString& name, std::function<void()> fn);
    // Waits about `seconds` before a retry; false when the library is closing meanwhile.
    bool pause_before_retry(int seconds);
    // Moves a damaged index aside so that the next opening starts a fresh one; false when the
    // file proved sound (another thread had done it already).
    bool heal_index(const std::exception& damage);
    // Connections opened from here on reach a new index file after each healing.
    std::atomic<int> index_generation_{0};
    std::mutex heal_mutex_;
    std::atomic<bool> rebuild_waiting_{false};

    std::atomic<std::shared_ptr<const library::Snapshot>> snapshot_;
    // What the last rebuild's songs were finalized with, so that the next one can keep them.
    std::shared_ptr<library::RebuildMemo> memo_;
    std::mutex _lock;       // held by rebuild for its whole work
    std::mutex _scan_lock;  // one scan at a time; tried without waiting

    // The scan threads still running, which the destructor asks to stop and waits for.
    std::atomic<bool> closing_{false};
    std::mutex workers_mutex_;
    std::condition_variable workers_done_;
    std::condition_variable wake_;  // told when closing starts
    int workers_ = 0;
    // The other programs' reload job, under workers_mutex_.
    bool others_running_ = false;
    bool others_queued_ = false;
    std::mutex others_lock_;  // held by reload_others for its whole work

    std::unordered_map<QString, TrackPtr> _by_path;
    std::optional<std::int64_t> _by_path_version;

    // Paths forgotten while a scan runs, so that its later flushes do not write them back.
    std::mutex removed_mutex_;
    std::unordered_set<QString> removed_during_scan_;
};

}  // namespace quarlo
