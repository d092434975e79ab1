/*
 * Turns played sets, read from Traktor's history files and from an optional callback, into tables
 * of which song directly followed which, which songs lay close together, and how often each was
 * played. reload_if_changed gathers both sources, compares a cheap stamp with the stored one, and
 * on a difference parses the sets anew and hands them to _build, which fills the tables from
 * scratch. Songs are known throughout by library::path_key, so the lookups at the end need keys
 * made the same way.
 */
#include "search/history.h"

#include "library/collection_choice.h"
#include "library/scan_roots.h"
#include "library/traktor_nml.h"
#include "search/order.h"
#include "text/chars.h"
#include "util/log.h"

#include <QDate>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <charconv>
#include <cstring>
#include <pugixml.hpp>
#include <stdexcept>

QUARLO_LOGGER(lcHistory, "quarlo.history")

namespace quarlo::history {

// The folder beside the collection file. It is not checked to exist, which is why
// reload_if_changed tests it with isDir.
std::optional<QString> history_dir() {
    const std::optional<QString> collection = library::find_collection();
    if (!collection || collection->isEmpty()) return std::nullopt;
    return library::join_path(QFileInfo(*collection).path(), QStringLiteral("History"));
}

}  // namespace quarlo::history

namespace quarlo {
namespace {

struct HistoryFile {
    QString path;
    QString name;
    double mtime = 0.0;
};

bool is_history_file(const QString& name) {
    // 12 is the length of the prefix plus the ending, so history_.nml just passes.
    return name.size() >= 12 && name.startsWith(QLatin1String("history_"), Qt::CaseInsensitive) &&
           name.endsWith(QLatin1String(".nml"), Qt::CaseInsensitive);
}

// The Traktor history files of the folder, in code point order of their paths.
std::vector<HistoryFile> list_history(const QString& folder) {
    std::vector<HistoryFile> files;
    for (const FolderEntry& e : library::drives().list_folder(folder)) {
        if (e.is_dir || !is_history_file(e.name)) continue;
        files.push_back({library::join_path(folder, e.name), e.name, e.status.mtime});
    }
    // Sorting keeps the order of the sets independent of the order in which the folder is listed.
    std::sort(files.begin(), files.end(),
              [](const HistoryFile& a, const HistoryFile& b) { return search::compare_code_points(a.path, b.path) < 0; });
    return files;
}

// A decimal number with blanks around it allowed (a missing or empty text is 0); none when the
// text is not a number.
std::optional<double> seconds_of(const pugi::xml_attribute& attr) {
    const QString text = QString::fromUtf8(attr.value());
    if (text.isEmpty()) return 0.0;
    qsizetype b = 0, e = text.size();
    while (b < e && chars::is_space(text[b].unicode())) ++b;
    while (e > b && chars::is_space(text[e - 1].unicode())) --e;
    std::string s = text.mid(b, e - b).toStdString();
    // from_chars takes a leading minus but no plus, so one plus is dropped first. With a second
    // sign behind it the plus stays, so that +-5 fails instead of reading as -5.
    if (!s.empty() && s.front() == '+' && !(s.size() > 1 && (s[1] == '-' || s[1] == '+'))) s.erase(0, 1);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text has to be used up: 12,5 stops at the comma and gives none. So does a text of
    // blanks alone, unlike an empty one.
    if (s.empty() || ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

// The played songs of one history file as a set.
History::Set read_set(pugi::xml_document& doc, const library::VolumeMap& labels) {
    struct Entries : pugi::xml_tree_walker {
        const library::VolumeMap* labels = nullptr;
        History::Set set;
        bool for_each(pugi::xml_node& entry) override {
            // Returning true goes on with the traversal; false would end it and lose the rest of
            // the file's songs.
            if (entry.type() != pugi::node_element || std::strcmp(entry.name(), "ENTRY") != 0) return true;
            const pugi::xml_node key = entry.child("PRIMARYKEY");
            const pugi::xml_node extended = entry.child("EXTENDEDDATA");
            if (!key || !extended) return true;
            const pugi::xml_attribute played = extended.attribute("PLAYEDPUBLIC");
            if (!played || std::strcmp(played.value(), "1") != 0) return true;
            const std::optional<double> duration = seconds_of(extended.attribute("DURATION"));
            if (!duration || *duration < history::MIN_SECONDS) return true;
            const std::optional<QString> path =
                library::nml_key_to_path(QString::fromUtf8(key.attribute("KEY").value()), *labels);
            if (!path || path->isEmpty()) return true;
            QString k = library::path_key(*path);
            // Repeats in a row count as one play: A A B A becomes A B A. Entries rejected above
            // leave no gap, so two plays of A with only a rejected entry between them also merge.
            if (set.empty() || set.back() != k) set.push_back(std::move(k));
            return true;
        }
    } entries;
    // Must be set before traverse, since for_each dereferences it.
    entries.labels = &labels;
    doc.traverse(entries);
    return std::move(entries.set);
}

// After a failed parse: whether the file itself can be read (then its content is at fault).
bool readable(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    // Opening can succeed where reading fails, so the content is read to the end before the error
    // is checked.
    f.readAll();
    return f.error() == QFileDevice::NoError;
}

}  // namespace

History::History(ExtraSets extra, std::function<bool()> traktor)
    : extra_sets(std::move(extra)), use_traktor(std::move(traktor)) {}

// unreadable_logged_ is kept, so a file already reported is not logged again after a reset.
void History::reset() {
    stamp.reset();
    sets.clear();
    after = {};
    near = {};
    plays = {};
    today.clear();
    incomplete_ = false;
}

void History::reload_if_changed() {
    std::optional<QString> folder;
    // Without a callback the Traktor files are used.
    if (!use_traktor || use_traktor()) folder = history::history_dir();
    std::vector<HistoryFile> files;
    if (folder && QFileInfo(*folder).isDir()) files = list_history(*folder);

    std::vector<library::HistorySet> extra;
    if (extra_sets) {
        try {
            extra = extra_sets();
        } catch (...) {
            // A failing callback costs only the extra sets; Traktor's files are still loaded.
            log::error_current(lcHistory(), QStringLiteral("history: extra sets"));
            extra.clear();
        }
    }

    if (files.empty() && extra.empty()) {
        // incomplete_ is tested too because a first read that missed a file fills the tables
        // without storing a stamp.
        if (stamp || incomplete_) reset();
        return;
    }
    Stamp now{files.size(), 0.0, extra.size(), 0};
    for (const HistoryFile& f : files) now.newest = std::max(now.newest, f.mtime);
    for (const library::HistorySet& s : extra) now.extra_paths += std::size_t(s.paths.size());
    if (stamp == now && !incomplete_) return;

    // Only Traktor's files name songs by volume.
    const library::VolumeMap labels = files.empty() ? library::VolumeMap{} : library::drive_labels();
    const QDate date = QDate::currentDate();
    const QString prefix = QString::asprintf("history_%04dy%02dm%02dd", date.year(), date.month(), date.day());
    const QString iso = date.toString(QStringLiteral("yyyy-MM-dd"));
    const QStringList today_forms{iso, date.toString(QStringLiteral("yyyyMMdd")), date.toString(QStringLiteral("yyyy/MM/dd"))};

    std::vector<Set> read;
    QSet<QString> today_keys;
    bool skipped_unreadable = false;
    for (const HistoryFile& f : files) {
        pugi::xml_document doc;
        try {
            library::parse_nml_file(f.path, doc);
        } catch (const std::runtime_error&) {
            // Such a file does not set skipped_unreadable, so by itself it causes no new read on
            // the next call.
            if (readable(f.path)) continue;  // not well-formed: skipped without a word
            if (!unreadable_logged_.contains(f.path)) {
                unreadable_logged_.insert(f.path);
                log::error_current(lcHistory(), QStringLiteral("history: cannot read %1").arg(f.path));
            }
            skipped_unreadable = true;
            continue;
        }
        // Once a file parses again, a later failure to read it is logged anew.
        unreadable_logged_.remove(f.path);
        Set set = read_set(doc, labels);
        if (set.empty()) continue;
        if (f.name.startsWith(prefix))
            for (const QString& k : set) today_keys.insert(k);
        read.push_back(std::move(set));
    }
    for (const library::HistorySet& s : extra) {
        Set set;
        for (const QString& p : s.paths) {
            QString k = library::path_key(p);
            if (set.empty() || set.back() != k) set.push_back(std::move(k));
        }
        if (set.empty()) continue;
        if (std::any_of(today_forms.begin(), today_forms.end(), [&](const QString& d) { return s.name.contains(d); }))
            for (const QString& k : set) today_keys.insert(k);
        read.push_back(std::move(set));
    }

    // Everything was collected in locals up to here, so an exception while reading leaves the old
    // tables in place.
    _build(std::move(read));
    today = std::move(today_keys);
    // A read that missed a file keeps the old stamp, so the next call reads again.
    if (!skipped_unreadable) stamp = now;
    incomplete_ = skipped_unreadable;

    long long total = 0;
    for (const auto& [key, count] : plays) total += count;
    qCInfo(lcHistory, "history: %d sets, %lld plays, %d tracks", int(sets.size()), total, int(plays.size()));
}

// For a set A B A with a window of at least 2, plays gives A 2 and B 1, after gives A to B 1 and B
// to A 1, and near gives 2 both ways, since B has an A at distance 1 on either side.
void History::_build(std::vector<Set> new_sets) {
    sets = std::move(new_sets);
    after = {};
    near = {};
    plays = {};
    for (const Set& set : sets) {
        // Signed, because i - WINDOW drops below zero near the start of a set.
        const std::ptrdiff_t n = std::ptrdiff_t(set.size());
        for (std::ptrdiff_t i = 0; i < n; ++i) {
            const QString& a = set[std::size_t(i)];
            ++plays[a];
            if (i + 1 < n && set[std::size_t(i + 1)] != a) ++after[a][set[std::size_t(i + 1)]];
            const std::ptrdiff_t last = std::min(n - 1, i + history::WINDOW);
            for (std::ptrdiff_t j = std::max<std::ptrdiff_t>(0, i - history::WINDOW); j <= last; ++j) {
                const QString& b = set[std::size_t(j)];
                // The weight is one over the distance: 1 for a neighbour, 0.5 for two places
                // apart. The test also leaves out j equal to i, which would divide by zero.
                if (b != a) near[a][b] += 1.0 / double(std::abs(i - j));
            }
        }
    }
}

// An unknown key gives a shared empty map. A found one is a reference into after, so it must not
// be held across a reload or reset.
const History::KeyMap<int>& History::after_of(const QString& key) const {
    static const KeyMap<int> none;
    const KeyMap<int>* found = after.find(key);
    return found ? *found : none;
}

const History::KeyMap<double>& History::near_of(const QString& key) const {
    static const KeyMap<double> none;
    const KeyMap<double>* found = near.find(key);
    return found ? *found : none;
}

int History::plays_of(const QString& key) const {
    const int* found = plays.find(key);
    return found ? *found : 0;
}

}  // namespace quarlo
