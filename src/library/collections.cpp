/*
 * Fills a table of callbacks that pass the library's requests on to the Rekordbox, Serato and
 * VirtualDJ readers. Serato's load and history hooks share one session cache, and VirtualDJ's
 * share one list cache, so what one call parses the other can reuse. Each call of
 * collection_readers makes new caches, so a second table starts with nothing parsed.
 */
#include "library/collections.h"

#include "core/settings.h"
#include "library/rekordbox_xml.h"
#include "library/serato_db.h"
#include "library/virtualdj_db.h"

#include <memory>

namespace quarlo::library {

CollectionReaders collection_readers() {
    CollectionReaders r;
    r.rekordbox_find_xml = [](const Settings* settings) { return rekordbox_xml::find_xml(settings); };
    r.rekordbox_load = [](const QString& path, const Settings* settings) {
        // Network access is allowed only when the path equals the non-empty "rb_xml" setting; an
        // export found in another way, or a call without settings, is loaded with it dropped.
        const bool chosen = settings && !path.isEmpty() && settings->text("rb_xml") == path;
        return rekordbox_xml::load(path, chosen ? rekordbox_xml::Network::allowed : rekordbox_xml::Network::dropped);
    };

    // Both lambdas capture the pointer by value, so the cache outlives this function and is freed
    // with the last copy of either hook.
    auto sessions = std::make_shared<serato_db::SessionCache>();
    r.serato_find_dirs = [](const Settings* settings) { return serato_db::find_dirs(settings); };
    r.serato_find_sqlite = [] { return serato_db::find_sqlite(); };
    r.serato_stamp = [](const QStringList& dirs) { return serato_db::stamp(dirs); };
    r.serato_sqlite_stamp = [](const QString& path) { return serato_db::sqlite_stamp(path); };
    r.serato_load = [sessions](const QStringList& dirs, const std::optional<QString>& sqlite) {
        serato_db::SqliteSource source;
        if (sqlite) source = *sqlite;
        return serato_db::load(dirs, source, sessions.get());
    };
    r.serato_history_file = [](const QString& path) { return serato_db::is_history_file(path); };
    r.serato_history = [sessions](const QStringList& dirs, const TrackMap& songs) {
        return serato_db::refresh_history(dirs, songs, sessions.get());
    };

    auto lists = std::make_shared<virtualdj_db::ListCache>();
    r.virtualdj_find_home = [](const Settings* settings) { return virtualdj_db::find_home(settings); };
    r.virtualdj_stamp = [](const QString& home) { return virtualdj_db::stamp(home); };
    r.virtualdj_load = [lists](const QString& home) { return virtualdj_db::load(home, true, lists.get()); };
    r.virtualdj_history_file = [](const QString& path) { return virtualdj_db::is_history_file(path); };
    // VirtualDJ keeps its play counts in its database: the songs stay as they are.
    r.virtualdj_history = [lists](const QString& home, const TrackMap&) {
        return HistoryRefresh{virtualdj_db::read_history(home, lists.get()), std::nullopt};
    };
    return r;
}

}  // namespace quarlo::library
