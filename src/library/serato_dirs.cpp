// Where Serato keeps its folders, their change stamp, and the combined load of the whole library
// from master.sqlite or from the folders' files.
#include "library/serato_db.h"
#include "library/serato_private.h"

#include "core/settings.h"
#include "os/sysutil.h"
#include "util/log.h"
#include "util/memory.h"

#include <QDir>
#include <QSet>

QUARLO_LOGGER(lcSerato, "quarlo.serato_db")

namespace quarlo::serato_db {

using namespace library;

namespace {

const QString SERATO = QStringLiteral("_Serato_");
const QString DATABASE = QStringLiteral("database V2");

QString sub(const QString& folder, const QString& name) { return join_path(folder, name); }

// The same folder however it is written: absolute, "." and ".." resolved, case and separators
// folded.
QString folder_identity(const QString& folder) {
    return path_key(QDir::cleanPath(QDir::current().absoluteFilePath(folder)));
}

void add_stamps(Stamp& out, const std::vector<ListedFile>& files) {
    for (const ListedFile& f : files) out.push_back(stamp_of(f));
}

}  // namespace

QStringList find_dirs(const Settings* settings) {
    QStringList candidates;
    if (settings) {
        try {
            candidates << settings->text("serato_dir");
        } catch (...) {
            // An unreadable setting counts as none.
        }
    }
    SysUtil& os = sysutil();
    candidates << sub(sub(os.home_folder(), QStringLiteral("Music")), SERATO);
    try {
        if (const QString music = os.drives().music_folder(); !music.isEmpty()) candidates << sub(music, SERATO);
    } catch (...) {
    }
    // Every drive letter present now but A and B; none when the system tells none.
    for (const Drive& drive : os.drives().drives()) {
        const QChar letter = drive.letter.isEmpty() ? QChar() : drive.letter[0].toUpper();
        if (letter != QLatin1Char('A') && letter != QLatin1Char('B')) candidates << sub(drive.root, SERATO);
    }
    QStringList kept;
    QSet<QString> seen;
    for (const QString& c : candidates) {
        if (c.isEmpty()) continue;
        const QString identity = folder_identity(c);
        if (seen.contains(identity)) continue;
        seen.insert(identity);
        if (is_file(sub(c, DATABASE))) kept << c;
    }
    return kept;
}

Stamp stamp(const QStringList& dirs) {
    Stamp out;
    for (const QString& dir : dirs) {
        if (const std::optional<FileStamp> db = stamp_of(sub(dir, DATABASE))) out.push_back(*db);
        add_stamps(out, list_matching(sub(dir, QStringLiteral("Subcrates")), u"*.crate"));
        add_stamps(out, list_matching(sessions_folder(dir), u"*.session"));
    }
    return out;
}

bool is_history_file(const QString& path) {
    return lies_in(path, {QStringLiteral("History"), QStringLiteral("Sessions")}, u".session");
}

namespace {

using Counts = QHash<QString, std::int64_t>;

// Gives each song the count under its key; true when one changed.
bool apply_counts(TrackMap& songs, const Counts& plays) {
    bool changed = false;
    for (const auto& [key, track] : songs) {
        const std::int64_t n = plays.value(key, 0);
        if (track->playcount == n) continue;
        CollectionTrack t = *track;
        t.playcount = n;
        *songs.find(key) = std::make_shared<const CollectionTrack>(std::move(t));
        changed = true;
    }
    return changed;
}

bool counts_differ(const TrackMap& songs, const Counts& plays) {
    for (const auto& [key, track] : songs)
        if (track->playcount != plays.value(key, 0)) return true;
    return false;
}

// Each folder's history with the keys of its songs, a failing folder logged and left out.
struct Histories {
    std::vector<HistorySet> sets;
    Counts plays;  // by path key, of songs `songs` holds
};
Histories histories(const QStringList& dirs, SessionCache* cache, const TrackMap& songs) {
    Histories out;
    for (const QString& dir : dirs) {
        try {
            for (SessionSet& s : session_sets(dir, cache)) {
                for (const QString& key : s.keys)
                    if (songs.contains(key)) ++out.plays[key];
                out.sets.push_back(std::move(*s.set));
            }
        } catch (...) {
            log::error_current(lcSerato(), QStringLiteral("Serato history %1").arg(dir));
        }
    }
    return out;
}

}  // namespace

bool set_play_counts(TrackMap& songs, const std::vector<HistorySet>& history) {
    Counts plays;
    for (const HistorySet& set : history)
        for (const QString& p : set.paths) {
            const QString key = path_key(p);
            if (songs.contains(key)) ++plays[key];
        }
    return apply_counts(songs, plays);
}

CollectionData load(const QStringList& dirs, const SqliteSource& source, SessionCache* cache) {
    const memory::InLoadArena arena;
    std::optional<QString> db;
    if (std::holds_alternative<FindSqlite>(source)) db = find_sqlite();
    else if (const QString* p = std::get_if<QString>(&source); p && !p->isEmpty()) db = *p;
    if (db) {
        try {
            CollectionData d = load_sqlite(*db);
            qCInfo(lcSerato, "Serato 5 %s: %d songs, %d in crates, %d history sets", qUtf8Printable(*db),
                   int(d.songs.size()), int(d.playlists.size()), int(d.history.size()));
            return d;
        } catch (...) {
            log::error_current(lcSerato(), QStringLiteral("Serato 5 database %1 — falling back to the old files").arg(*db));
        }
    }
    CollectionData d;
    for (const QString& dir : dirs) {
        try {
            TrackMap songs = read_database(dir);
            if (d.songs.empty()) d.songs = std::move(songs);  // the usual single folder: no copy
            else
                for (const auto& [key, track] : songs) d.songs.insert_or_assign(key, track);
        } catch (...) {
            log::error_current(lcSerato(), QStringLiteral("Serato database %1").arg(dir));
        }
        try {
            PlaylistMap crates = read_crates(dir);
            if (d.playlists.empty()) d.playlists = std::move(crates);
            else
                for (const auto& [key, names] : crates) {
                    QStringList& known = d.playlists[key];
                    for (const QString& n : names)
                        if (!known.contains(n)) known << n;
                }
        } catch (...) {
            log::error_current(lcSerato(), QStringLiteral("Serato crates %1").arg(dir));
        }
    }
    Histories h = histories(dirs, cache, d.songs);
    d.history = std::move(h.sets);
    apply_counts(d.songs, h.plays);
    qCInfo(lcSerato, "Serato %s: %d songs, %d in crates, %d history sets", qUtf8Printable(dirs.join(QStringLiteral("; "))),
           int(d.songs.size()), int(d.playlists.size()), int(d.history.size()));
    return d;
}

HistoryRefresh refresh_history(const QStringList& dirs, const TrackMap& songs, SessionCache* cache) {
    Histories h = histories(dirs, cache, songs);
    HistoryRefresh out{std::move(h.sets), std::nullopt};
    if (counts_differ(songs, h.plays)) {
        out.songs = songs;
        apply_counts(*out.songs, h.plays);
    }
    return out;
}

}  // namespace quarlo::serato_db
