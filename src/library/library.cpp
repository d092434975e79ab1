#include "library/library.h"

#include "core/settings.h"
#include "core/folders.h"
#include "library/disk_index.h"
#include "library/library_log.h"
#include "library/scan_roots.h"
#include "library/tags.h"
#include "util/log.h"

#include <QDir>
#include <stdexcept>

QUARLO_LOGGER(lcLibrary, "quarlo.library")

namespace quarlo {

using namespace library;

Library::Library(std::function<void()> on_change_) {
    const QString data = folders::data_dir();
    if (!QDir().mkpath(data)) throw std::runtime_error("cannot create the data folder " + data.toStdString());
    db_path = data + QStringLiteral("/index.db");
    on_change = on_change_ ? std::move(on_change_) : [] {};
    snapshot_.store(std::make_shared<const Snapshot>());
}

std::shared_ptr<const std::vector<TrackPtr>> Library::tracks() const {
    auto snap = snapshot();
    return std::shared_ptr<const std::vector<TrackPtr>>(snap, &snap->tracks);
}

bool Library::use(const QString& key) const {
    try {
        if (!settings) return true;
        const Settings::Json off = settings->value("sources_off");
        if (!off.is_array()) return true;
        const std::string k = key.toStdString();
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
        index::Row row{path, file_status(path), read_tags(path), false};
        auto db = _db();
        sqlite::Transaction tx(*db);
        auto insert = db->prepare(index::INSERT);
        index::write_row(insert, row);
        tx.commit();
    } catch (...) {
        log::error_current(lcLibrary(), QStringLiteral("add_file %1").arg(path));
    }
}

}  // namespace quarlo
