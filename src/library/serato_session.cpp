// Serato's session files: the songs really played in each session, and one history set per
// session file.
#include "library/serato_db.h"
#include "library/serato_private.h"

#include <QDateTime>
#include <QFileInfo>
#include <algorithm>

namespace quarlo::serato_db {

using namespace library;

QString day_text(double t) {
    if (!(t >= 0) || t > 253402300799.0) return {};  // before 1970 or after the year 9999
    const QDate d = QDateTime::fromSecsSinceEpoch(qint64(t)).date();
    if (!d.isValid() || d.year() < 1 || d.year() > 9999) return {};
    return d.toString(Qt::ISODate);
}

Plays session_plays(QByteArrayView bytes, const VolumeMap& volumes) {
    Plays plays;
    for (const Record& r : records(bytes)) {
        if (!r.is("oent")) continue;
        for (const Record& e : records(r.payload)) {
            if (!e.is("adat")) continue;
            const Fields f = fields(e.payload);
            const QString p = _text(f.value(F_PATH));
            const QByteArrayView played = f.value(F_PLAYED);
            if (p.isEmpty() || played.size() != 1 || played[0] != 1) continue;
            if (_uint(f.value(F_SECONDS)) < std::uint64_t(MIN_SECONDS)) continue;
            plays.push_back({_uint(f.value(F_START)), native_path(volumes, p)});
        }
    }
    std::stable_sort(plays.begin(), plays.end(), [](const Play& a, const Play& b) { return a.start < b.start; });
    return plays;
}

Plays read_session(const QString& path) { return session_plays(_read(path), volume_roots()); }

namespace {

SessionSet session_set(const ListedFile& f, const VolumeMap& volumes) {
    const QByteArray bytes = _read(f.path);
    const Plays plays = session_plays(bytes, volumes);
    // The session Serato is writing ends in a half-written record as a rule: only older ones
    // count as damaged.
    const double now = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    if (now - f.status.mtime >= LIVE_HOURS * 3600.0) warn_if_cut(f.path, bytes, qsizetype(plays.size()), "plays");
    SessionSet out;
    if (plays.empty()) return out;
    out.start = plays.front().start;
    const QString day = out.start == 0 ? QString() : day_text(double(out.start));
    const QString file = QFileInfo(f.path).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    QString name = QStringLiteral("Serato ") + day + QStringLiteral(" #") + (dot > 0 ? file.left(dot) : file);
    name.replace(QLatin1String("  "), QLatin1String(" "));
    QStringList paths;
    paths.reserve(qsizetype(plays.size()));
    out.keys.reserve(qsizetype(plays.size()));
    for (const Play& p : plays) {
        paths << p.path;
        out.keys << path_key(p.path);
    }
    out.set = HistorySet{name, paths};
    return out;
}

}  // namespace

std::vector<SessionSet> session_sets(const QString& serato_dir, SessionCache* cache) {
    std::vector<SessionSet> sessions;
    const QString folder = sessions_folder(serato_dir);
    std::optional<VolumeMap> volumes;
    QSet<QString> seen;
    for (const ListedFile& f : list_matching(folder, u"*.session")) {
        const auto parse = [&] {
            if (!volumes) volumes = volume_roots();
            return session_set(f, *volumes);
        };
        SessionSet s = cache ? cache->get(f, parse) : parse();
        seen.insert(f.path);
        if (s.set) sessions.push_back(std::move(s));
    }
    if (cache) cache->forget_others(folder, seen);
    std::stable_sort(sessions.begin(), sessions.end(), [](const SessionSet& a, const SessionSet& b) { return a.start < b.start; });
    return sessions;
}

std::vector<HistorySet> read_history(const QString& serato_dir, SessionCache* cache) {
    std::vector<HistorySet> out;
    for (SessionSet& s : session_sets(serato_dir, cache)) out.push_back(std::move(*s.set));
    return out;
}

}  // namespace quarlo::serato_db
