#include "library/collections.h"

namespace quarlo::library {

CollectionReaders no_collection_readers() {
    CollectionReaders r;
    r.rekordbox_find_xml = [](const Settings*) -> std::optional<QString> { return std::nullopt; };
    r.rekordbox_load = [](const QString&) { return CollectionData{}; };
    r.serato_find_dirs = [](const Settings*) { return QStringList(); };
    r.serato_find_sqlite = []() -> std::optional<QString> { return std::nullopt; };
    r.serato_stamp = [](const QStringList&) { return Stamp{}; };
    r.serato_sqlite_stamp = [](const QString&) { return Stamp{}; };
    r.serato_load = [](const QStringList&, const std::optional<QString>&) { return CollectionData{}; };
    r.virtualdj_find_home = [](const Settings*) -> std::optional<QString> { return std::nullopt; };
    r.virtualdj_stamp = [](const QString&) { return Stamp{}; };
    r.virtualdj_load = [](const QString&) { return CollectionData{}; };
    return r;
}

}  // namespace quarlo::library
