// The songs on Serato's decks now and the one on air, from master.sqlite's open session or the
// session file Serato is writing.
#include "library/serato_db.h"
#include "library/serato_private.h"

#include "util/log.h"
#include "util/log_repeated.h"

#include <QDateTime>

namespace quarlo::serato_db {

using namespace library;

DeckSongs decks_of_session(QByteArrayView bytes, const VolumeMap& volumes) {
    // Each deck's latest entry, whole: a later entry of a deck replaces the earlier one.
    std::map<std::int64_t, Fields> latest;
    for (const Record& r : records(bytes)) {
        if (!r.is("oent")) continue;
        for (const Record& e : records(r.payload)) {
            if (!e.is("adat")) continue;
            Fields f = fields(e.payload);
            const std::uint64_t deck = _uint(f.value(F_DECK));
            if (deck == 0) continue;
            latest[std::int64_t(std::min<std::uint64_t>(deck, INT64_MAX))] = std::move(f);
        }
    }
    DeckSongs out;
    for (const auto& [deck, f] : latest) {
        const QString p = _text(f.value(F_PATH));
        if (p.isEmpty() || f.has(F_ENDED)) continue;  // nothing loaded, or the song has left the deck
        out[deck] = {double(_uint(f.value(F_START))), native_path(volumes, p)};
    }
    return out;
}

DeckSongs loaded_now(const QString& path) { return decks_of_session(_read(path), volume_roots()); }

std::optional<QString> live_session(const QStringList& dirs) {
    std::optional<ListedFile> newest;
    for (const QString& dir : dirs) {
        for (const ListedFile& f : list_matching(sessions_folder(dir), u"*.session"))
            if (!newest || f.status.mtime > newest->status.mtime) newest = f;
    }
    if (!newest) return std::nullopt;
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (now - newest->status.mtime < LIVE_HOURS * 3600.0) return newest->path;
    return std::nullopt;
}

DeckSongs loaded_now_any(const QStringList& dirs) {
    // Read every 2 s while Serato is followed: a locked or damaged database is told once.
    static log::Repeated failure(lcSerato(), QStringLiteral("serato 5 loaded songs"));
    if (const std::optional<QString> db = find_sqlite()) {
        try {
            DeckSongs now = loaded_now_sqlite(*db);
            failure.ok();
            if (!now.empty()) return now;
        } catch (...) {
            failure.failed_current();
        }
    }
    const std::optional<QString> live = live_session(dirs);
    return live ? loaded_now(*live) : DeckSongs{};
}

std::optional<QString> on_air(const QStringList& dirs) {
    const DeckSongs now = loaded_now_any(dirs);
    const DeckSong* first = nullptr;
    for (const auto& [deck, song] : now) {
        if (!first || song.loaded < first->loaded ||
            (song.loaded == first->loaded && song.path.toUcs4() < first->path.toUcs4()))
            first = &song;
    }
    if (!first) return std::nullopt;
    return first->path;
}

}  // namespace quarlo::serato_db
