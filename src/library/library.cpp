/*
 * Keeps the disk index reachable and runs background jobs that the destructor can wait for. A read
 * or a file's write that fails on a damaged index goes through heal_index, then runs once more on
 * a new connection. A read on the UI thread that meets a lock gives up instead, and rebuild_later
 * moves the rebuild to a worker that waits between tries. start_job counts such workers under
 * workers_mutex_ and refuses new ones once closing_ is set.
 */
#include "library/library.h"

#include "core/settings.h"
#include "core/folders.h"
#include "library/disk_index.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/tags.h"
#include "util/atomic_file.h"
#include "util/log.h"
#include "util/worker.h"

#include <QCoreApplication>
#include <QThread>
#include <stdexcept>

QUARLO_LOGGER(lcLibrary, "quarlo.library")

namespace quarlo {

using namespace library;

Library::Library(std::function<void()> on_change_) {
    const QString data = folders::data_dir();
    if (!atomic_file::make_dirs(data)) throw std::runtime_error("cannot create the data folder " + data.toStdString());
    db_path = data + QStringLiteral("/index.db");
    on_change = on_change_ ? std::move(on_change_) : [] {};
    // An empty snapshot is there from the start, because tracks() and by_path read through the
    // pointer without a null check.
    snapshot_.store(std::make_shared<const Snapshot>());
}

std::shared_ptr<const std::vector<TrackPtr>> Library::tracks() const {
    auto snap = snapshot();
    // The pointer shares ownership of the whole snapshot, so the list outlives a rebuild that
    // publishes the next one.
    return std::shared_ptr<const std::vector<TrackPtr>>(snap, &snap->tracks);
}

bool Library::use(const QString& key) const {
    try {
        if (!settings) return true;
        const Settings::Json off = settings->value("sources_off");
        if (!off.is_array()) return true;
        const std::string k = key.toStdString();
        // With sources_off at ["serato"], "serato" gives false and "traktor" true; entries that
        // are not strings are passed over.
        for (const auto& v : off)
            if (v.is_string() && v.get<std::string>() == k) return false;
        return true;
    } catch (...) {
        return true;  // unreadable settings count as on
    }
}

std::unique_ptr<sqlite::Db> Library::_db() const { return index::open(db_path); }

void Library::_store_file(const QString& path) {
    try {
        // Read before the index is opened, so that slow file access holds no transaction; the
        // second store() reuses the row.
        index::Row row{path, file_status(path), read_tags(path), false};
        auto store = [&] {
            auto db = _db();
            sqlite::Transaction tx(*db);
            auto insert = db->prepare(index::INSERT);
            index::write_row(insert, row);
            tx.commit();
        };
        try {
            store();
        } catch (const sqlite::Error& e) {
            if (!index::is_damaged(e)) throw;
            heal_index(e);
            store();
        }
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("add_file %1").arg(path));
    }
}

bool Library::heal_index(const std::exception& damage) {
    std::lock_guard hold(heal_mutex_);
    if (!index::set_aside_if_damaged(db_path)) return false;
    ++index_generation_;
    qCCritical(lcLibrary, "index.db is damaged (%s): kept as index.db.bad; a full scan builds a new index",
               damage.what());
    return true;
}

namespace {

bool on_ui_thread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

}  // namespace

bool Library::read_index_rows(const std::function<void(sqlite::Db&)>& read) {
    const bool ui = on_ui_thread();
    // Each connection lives for one call, on this thread.
    try {
        // The connection is a temporary, closed before a handler runs, so heal_index does not move
        // a file this call still holds open. `read` can run twice and must not build on a first,
        // broken run.
        read(*index::open(db_path, ui ? index::UI_BUSY_MS : 5000, true));
    } catch (const sqlite::Error& e) {
        if (ui && index::is_busy(e)) return false;
        if (!index::is_damaged(e)) throw;
        heal_index(e);
        read(*index::open(db_path, ui ? index::UI_BUSY_MS : 5000, true));
    }
    return true;
}

void Library::rebuild_later(const std::function<void()>& before_change) {
    // One waiting worker serves every request made before it starts to read.
    if (rebuild_waiting_.exchange(true)) return;
    qCInfo(lcLibrary, "index.db is locked by another program: the library is rebuilt on a worker once it is free");
    auto job = [this, before_change] {
        for (int attempt = 0;; ++attempt) {
            // Cleared before the reading starts: a change that arrives during it may be missed by
            // this rebuild and needs a worker of its own.
            rebuild_waiting_ = false;
            try {
                rebuild_then(before_change);
                return;
            } catch (const std::exception& e) {
                // Attempts count from 0, so a limit of 3 would allow four tries. The pause is
                // tested last: only a busy error with tries left waits, and closing ends the loop.
                if (index::is_busy(e) && attempt < index::BUSY_RETRIES &&
                    pause_before_retry(index::retry_after(attempt)))
                    continue;
                log::error_current(lcLibrary(), QStringLiteral("Rebuild failed"));
                return;
            }
        }
    };
    try {
        if (!start_job(QStringLiteral("library rebuild"), std::move(job))) rebuild_waiting_ = false;
    } catch (...) {
        rebuild_waiting_ = false;
        throw;
    }
}

bool Library::start_job(const QString& name, std::function<void()> fn) {
    {
        std::lock_guard hold(workers_mutex_);
        if (closing_) return false;
        // Counted before the thread exists, so that closing cannot overlook a job about to start.
        ++workers_;
    }
    // Told under the lock, and nothing of the library is touched after it: the destructor may
    // run as soon as the lock is released.
    auto ended = [this] {
        std::lock_guard hold(workers_mutex_);
        --workers_;
        workers_done_.notify_all();
    };
    try {
        worker::start_worker(name, [fn = std::move(fn), ended] {
            struct Ended {
                std::function<void()> f;
                ~Ended() { f(); }
            } guard{ended};
            fn();
        });
    } catch (...) {
        // No thread started, so no guard will lower the count.
        ended();
        throw;
    }
    return true;
}

bool Library::pause_before_retry(int seconds) {
    std::unique_lock hold(workers_mutex_);
    // The wait releases workers_mutex_, so other jobs can start and end meanwhile; true means the
    // full time passed without closing.
    return !wake_.wait_for(hold, std::chrono::seconds(seconds), [this] { return closing_.load(); });
}

}  // namespace quarlo
