// The duplicate search: exact copies by size, quick and full SHA-1; suspects by name key and
// song length; the copy to keep first in every group.
#include "duplicates/duplicates.h"

#include "duplicates/compare.h"

#include "library/collection_choice.h"
#include "library/library.h"
#include "library/scan_roots.h"
#include "library/style_tags.h"
#include "library/traktor_nml.h"
#include "library/track.h"
#include "text/textutil.h"
#include "util/log.h"

#include <QHash>
#include <algorithm>
#include <chrono>
#include <map>
#include <pugixml.hpp>
#include <unordered_set>

namespace quarlo::duplicates {
namespace {

// Keeps insertion order of keys, each with the list of its copies in arrival order.
template <class K>
class Buckets {
public:
    std::vector<CopyPtr>& operator[](const K& key) {
        const auto it = index_.find(key);
        if (it != index_.end()) return lists_[it->second].second;
        index_.emplace(key, lists_.size());
        return lists_.emplace_back(key, std::vector<CopyPtr>{}).second;
    }
    auto begin() { return lists_.begin(); }
    auto end() { return lists_.end(); }

private:
    std::vector<std::pair<K, std::vector<CopyPtr>>> lists_;
    std::map<K, std::size_t> index_;
};

// Progress at most 20 times a second; a report held back is sent when its phase ends, so the
// last report of every phase is exact.
class Reporter {
public:
    explicit Reporter(const Progress& p) : p_(p) {}
    void operator()(int done, int total, const QString& phase, bool force = false) {
        if (!p_) return;
        if (phase != pending_phase_) flush();
        pending_ = {done, total};
        pending_phase_ = phase;
        held_ = true;
        const auto now = std::chrono::steady_clock::now();
        if (force || now - last_ >= std::chrono::milliseconds(50)) flush();
    }
    void flush() {
        if (!held_) return;
        held_ = false;
        last_ = std::chrono::steady_clock::now();
        p_(pending_.first, pending_.second, pending_phase_);
    }

private:
    const Progress& p_;
    std::chrono::steady_clock::time_point last_{};
    std::pair<int, int> pending_{0, 0};
    QString pending_phase_;
    bool held_ = false;
};

int kind_rank(const QString& kind) {
    if (kind == QLatin1String("exact")) return 0;
    if (kind == QLatin1String("suspect")) return 1;
    return 2;
}

void sort_keep(std::vector<CopyPtr>& copies, const QStringList& downloads, bool prefer_quality, const QString& chosen) {
    std::vector<std::pair<KeepKey, CopyPtr>> keyed;
    keyed.reserve(copies.size());
    for (const CopyPtr& c : copies) keyed.emplace_back(_keep_order(*c, downloads, prefer_quality, chosen), c);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (std::size_t i = 0; i < copies.size(); ++i) copies[i] = keyed[i].second;
}

int in_dj_count(const std::vector<CopyPtr>& copies) {
    return int(std::count_if(copies.begin(), copies.end(), [](const CopyPtr& c) { return c->in_dj; }));
}

}  // namespace

DjCollection dj_collection(const Library& library) {
    DjCollection dj{library.nml.get(), library.playlists.get()};
    // The library empties its Traktor maps while Traktor is switched off as a source; the copies
    // Traktor knows must stay protected all the same.
    if (!dj.songs->empty() || library.use(QStringLiteral("traktor"))) return dj;
    try {
        const std::optional<QString> path = library::find_collection();
        if (!path) return dj;
        const library::VolumeMap labels = library::drive_labels();
        library::NmlRead read = library::read_nml_file(*path, labels, nullptr, true);
        pugi::xml_document doc;
        library::parse_nml_bytes(read.playlists, doc);
        dj.songs = std::make_shared<const library::TrackMap>(std::move(read.songs));
        dj.playlists = std::make_shared<const library::PlaylistMap>(library::load_playlists(doc, labels));
    } catch (...) {
        log::error_current(lcDuplicates(), QStringLiteral("duplicates: traktor collection"));
    }
    return dj;
}

bool _all_one_exact_set(const std::vector<CopyPtr>& cluster, const std::vector<std::vector<CopyPtr>>& exact_sets) {
    for (const auto& set : exact_sets) {
        const bool all = std::all_of(cluster.begin(), cluster.end(), [&](const CopyPtr& c) {
            return std::find(set.begin(), set.end(), c) != set.end();
        });
        if (all) return true;
    }
    return false;
}

std::vector<GroupPtr> find(const Library& library, const Progress& progress, const Stop& stop) {
    return find(library, dj_collection(library), progress, stop);
}

std::vector<GroupPtr> find(const Library& library, const DjCollection& dj, const Progress& progress,
                           const Stop& stop_fn) {
    const auto stop = [&] { return stop_fn && stop_fn(); };
    Reporter report(progress);

    QStringList gdrive;
    for (const QString& r : library::google_drive_roots()) gdrive << library::path_key(r);
    const library::TrackMap& nml = *dj.songs;
    const library::PlaylistMap& playlists = *dj.playlists;
    std::vector<TrackPtr> tracks;
    if (const auto snap = library.snapshot())
        for (const TrackPtr& t : snap->tracks)
            if (t->source == QLatin1String("local")) tracks.push_back(t);
    const int n = int(tracks.size());
    Drives& drives = library::drives();
    const QString review_part = QLatin1Char('\\') + REVIEW_DIR_NAME + QLatin1Char('\\');
    const QString review_native = QLatin1Char('/') + REVIEW_DIR_NAME + QLatin1Char('/');

    // Phase "list": statuses only, no file opened.
    std::vector<CopyPtr> copies;
    for (int i = 0; i < n; ++i) {
        if (stop()) return {};
        if (i % 200 == 0) report(i, n, QStringLiteral("list"), i == 0);
        const Track& t = *tracks[std::size_t(i)];
        const QString pk = library::path_key(t.path);
        if (!gdrive.isEmpty() && std::any_of(gdrive.begin(), gdrive.end(), [&](const QString& g) { return pk.startsWith(g); }))
            continue;
        // This platform's paths use "/" where Windows paths use "\".
        if (t.path.contains(review_part) || t.path.contains(review_native)) continue;
        const std::optional<FileStatus> st = drives.status(t.path);
        if (!st) continue;
        if (library::is_cloud_only(t.path, *st) || st->size < 1024) continue;
        auto c = std::make_shared<Copy>();
        c->path = t.path;
        c->size = st->size;
        c->display = t.display;
        c->in_dj = nml.contains(pk);
        if (const QStringList* pl = playlists.find(pk)) c->playlists = *pl;
        c->playcount = t.playcount;
        c->quality = t.quality;
        c->fmt = t.fmt();
        c->mtime = st->mtime;
        copies.push_back(std::move(c));
    }

    // Phase "compare": only files that share a size are read, and only those that share both
    // ends are read whole.
    Buckets<std::int64_t> by_size;
    for (const CopyPtr& c : copies) by_size[c->size].push_back(c);
    std::vector<std::vector<CopyPtr>> size_lists;
    for (auto& [size, list] : by_size)
        if (list.size() > 1) size_lists.push_back(std::move(list));
    std::optional<std::vector<std::vector<CopyPtr>>> found = exact_sets(
        size_lists, [&](int done, int total) { report(done, total, QStringLiteral("compare")); }, stop_fn);
    if (!found) return {};
    size_lists.clear();
    const std::vector<std::vector<CopyPtr>> exact_sets = std::move(*found);

    const QStringList downloads = _download_dirs();
    const QString chosen = _chosen_dir(library);

    std::vector<GroupPtr> groups;
    for (const std::vector<CopyPtr>& set : exact_sets) {
        std::vector<CopyPtr> sorted = set;
        sort_keep(sorted, downloads, false, chosen);
        if (in_dj_count(sorted) >= 2) {
            groups.push_back(std::make_shared<Group>(Group{QStringLiteral("kept"), sorted.front()->display, sorted}));
            continue;
        }
        for (std::size_t i = 1; i < sorted.size(); ++i) sorted[i]->move = sorted[i]->movable();
        groups.push_back(std::make_shared<Group>(Group{QStringLiteral("exact"), sorted.front()->display, sorted}));
    }

    // Phase "length": suspects among the copies that stay.
    Buckets<QString> by_name;
    for (const CopyPtr& c : copies) {
        const QString key = _name_key(*c);
        if (key.toUcs4().size() >= 3) by_name[key].push_back(c);
    }
    int total = 0;
    for (auto& [key, list] : by_name)
        if (list.size() > 1) total += int(list.size());
    int done = 0;
    for (auto& [key, list] : by_name) {
        if (list.size() < 2) continue;
        std::vector<CopyPtr> measured;
        for (const CopyPtr& c : list) {
            if (c->move) continue;
            if (stop()) return {};
            report(++done, total, QStringLiteral("length"));
            if (c->length == 0) c->length = _length(c->path);
            if (c->length > 0) measured.push_back(c);
        }
        std::stable_sort(measured.begin(), measured.end(), [](const CopyPtr& a, const CopyPtr& b) { return a->length < b->length; });
        std::vector<CopyPtr> cluster;
        const auto close = [&] {
            if (cluster.size() >= 2 && !_all_one_exact_set(cluster, exact_sets)) {
                sort_keep(cluster, downloads, true, chosen);
                const QString kind = in_dj_count(cluster) >= 2 ? QStringLiteral("kept") : QStringLiteral("suspect");
                groups.push_back(std::make_shared<Group>(Group{kind, cluster.front()->display, cluster}));
            }
            cluster.clear();
        };
        for (const CopyPtr& c : measured) {
            if (!cluster.empty() && c->length - cluster.front()->length <= LENGTH_TOLERANCE) {
                cluster.push_back(c);
                continue;
            }
            close();
            cluster.push_back(c);
        }
        close();
    }
    report.flush();

    std::stable_sort(groups.begin(), groups.end(), [](const GroupPtr& a, const GroupPtr& b) {
        const int ra = kind_rank(a->kind), rb = kind_rank(b->kind);
        if (ra != rb) return ra < rb;
        return a->title.toLower() < b->title.toLower();
    });
    int exact = 0, suspect = 0, kept = 0;
    for (const GroupPtr& g : groups) (g->kind == QLatin1String("exact") ? exact : g->kind == QLatin1String("suspect") ? suspect : kept)++;
    qCInfo(lcDuplicates, "duplicates: %d exact groups, %d suspects, %d left alone (of %d files)", exact, suspect, kept,
           int(copies.size()));
    return groups;
}

}  // namespace quarlo::duplicates
