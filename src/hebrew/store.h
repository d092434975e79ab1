#pragma once
// The Hebrew-tag store: the registry of songs this program reversed ("hebrew_reversed.json"),
// the names waiting for Traktor's collection ("hebrew_traktor_pending.json"), the module lock
// that guards every change of either, and the JSON reading and writing shared with the notes of
// the guarded write. Both files live in the data folder.
//
// The registry is read from its file once and then kept in memory as an immutable map: a writer
// builds a changed copy under the module lock and publishes it whole, so the lookups (made for
// every song of every library rebuild) never wait for a writer and never see half a change.
#include "hebrew/tag_map.h"
#include "library/ordered_map.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>

namespace quarlo::hebtag {

using Json = nlohmann::ordered_json;

// The texts this program wrote into a song's title, artist and album, in that order; none for an
// entry taken over from the older file form, which recorded only the songs.
using Written = std::optional<QStringList>;
// Path key to written texts, in file order.
using RegistryMap = library::OrderedMap<Written>;

// Held for every load-modify-save of the registry or the queue. Not re-entrant: a holder never
// calls anything that takes it.
extern std::mutex _lock;

// The key of a song in both files: library::path_key of its final path.
QString _key(const QString& path);

// dir/stem + ext, or, when a file of that name exists, the first free "stem (2)" + ext, "stem (3)"…
// Backups named by the second of their run never replace one another.
QString _free_path(const QString& dir, const QString& stem, const QString& ext);

// `map` without the items for which drop(key, value) holds, in one pass: removing many keys one
// by one would move the items after each of them.
template <class V, class Drop>
library::OrderedMap<V> _without(const library::OrderedMap<V>& map, Drop drop) {
    library::OrderedMap<V> out;
    out.reserve(map.size());
    for (const auto& [key, value] : map)
        if (!drop(key, value)) out.insert_or_assign(key, value);
    return out;
}

// The data folder joined with `name`; creates nothing.
QString _data(const QString& name);
QString _reg_path();
QString _pending_path();

// The JSON value of a file, or `fallback` when the file cannot be read or is not UTF-8 JSON.
Json _load_json(const QString& path, Json fallback);
// Writes `data` in the store's text form (UTF-8, indent 0, CRLF line ends) beside `path` with
// ".tmp" appended, forces it to the disk and renames it over `path`; creates missing folders.
// Throws FileError; the old file then stays whole.
void _save_json(const QString& path, const Json& data);
// The store's text form of a JSON value.
QByteArray _json_text(const Json& data);

// The registry as published now, loaded from its file on first use (never null).
std::shared_ptr<const RegistryMap> _registry();
// Makes `map` the registry every lookup sees from now on. Call only under _lock.
void _publish_registry(std::shared_ptr<const RegistryMap> map);
// Saves a registry map whole to its file. Throws FileError.
void _save_registry(const RegistryMap& map);
// The registry held in a file's bytes: an object of entries, or the older array of path keys;
// anything else, JSON of another type included, is an empty registry.
RegistryMap _registry_from_text(const QByteArray& bytes);
// The store's text form of a registry.
QByteArray _registry_text(const RegistryMap& map);
// Forgets the loaded registry, so the next lookup reads the file again (the data folder changed).
void _reset_registry_cache();

// One song waiting for Traktor's collection: its path as given to the queue (its final path)
// and the names Traktor is to show; an empty name leaves Traktor's own as it is.
struct QueueEntry {
    QString path;
    QString title;
    QString artist;
    QString album;
    bool operator==(const QueueEntry&) const = default;
};
// Path key to entry, in file order.
using QueueMap = library::OrderedMap<QueueEntry>;

// The queue for Traktor's collection (empty when missing, damaged or not an object).
QueueMap _load_queue();
// Saves the queue whole. Throws FileError; the file then keeps its content.
void _save_queue(const QueueMap& queue);
QueueMap _queue_from_text(const QByteArray& bytes);
QByteArray _queue_text(const QueueMap& queue);
// Registry and queue changes gathered while songs are written, saved together at the end.
struct ListChanges {
    QHash<QString, QStringList> registry_set;  // by key: the texts written
    QSet<QString> registry_drop;
    QueueMap queue;

    // The song of `key` was written in the Traktor form with `t`.
    void set(const QString& key, const TagMap& t);
    // The song of `key` is no longer one this program reversed.
    void drop(const QString& key);
    // Merges into the registry as published now and, with `with_queue`, into the queue as stored
    // now, under the module lock, saving each once. Throws FileError.
    void save(bool with_queue) const;
};

// Sets the queue entry of the song at `path` (its final path) to these names, under the module
// lock, and saves the queue. Throws FileError when the save fails; the file keeps its content.
void queue_for_traktor(const QString& path, const TagMap& names);
// The number of songs waiting in the queue; takes no lock.
int pending_count();

}  // namespace quarlo::hebtag
