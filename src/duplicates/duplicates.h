#pragma once
// Duplicate songs: the records of one search (copies of a song and their groups), the content
// signatures and copy rules that decide which copy stays, the search itself, and the review
// folders where spare copies wait (never deleted on the spot) until they are put back or sent to
// the trash.
#include "library/snapshot.h"

#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <tuple>
#include <utility>
#include <vector>

Q_DECLARE_LOGGING_CATEGORY(lcDuplicates)

namespace quarlo {
class Library;
}

namespace quarlo::duplicates {

inline const QString REVIEW_DIR_NAME = QStringLiteral("כפילויות לבדיקה");
inline const QString MANIFEST = QStringLiteral("רשימת העברות.json");
inline constexpr std::int64_t QUICK = 262144;
inline constexpr double LENGTH_TOLERANCE = 1.0;

// A long file operation that was asked to stop; told apart from file-system errors.
class InterruptedError : public std::runtime_error {
public:
    InterruptedError() : std::runtime_error("interrupted") {}
};

// One song file of one search. Groups share these records, so a mark shows in every group that
// holds the file.
struct Copy {
    QString path;
    std::int64_t size = 0;
    QString display;
    bool in_dj = false;
    QStringList playlists;
    std::int64_t playcount = 0;
    std::int64_t quality = 0;
    QString fmt;
    double mtime = 0.0;
    double length = 0.0;
    bool move = false;

    bool movable() const { return !in_dj; }
};
using CopyPtr = std::shared_ptr<Copy>;

struct Group {
    QString kind;  // "exact", "suspect" or "kept"
    QString title;
    std::vector<CopyPtr> copies;  // the copy to keep first

    // The copies that stay, in order.
    std::vector<CopyPtr> keep() const;
};
using GroupPtr = std::shared_ptr<Group>;

using Stop = std::function<bool()>;
using Progress = std::function<void(int done, int total, const QString& phase)>;

// --- signatures and copy rules ---------------------------------------------------------------

// SHA-1 of the size as decimal text, the first QUICK bytes and, above 2 x QUICK, the last QUICK
// bytes. Throws std::system_error when the file cannot be read.
QString _quick_sig(const QString& path, std::int64_t size);
// SHA-1 of the whole file in 1 MiB blocks, asking stop() before each. Throws InterruptedError
// or std::system_error.
QString _full_sig(const QString& path, const Stop& stop);
// The song's length in seconds; 0.0 when it cannot be told.
double _length(const QString& path);
// True when the text ends with a copy mark such as "(1)", "- Copy" or "[2]".
bool has_copy_mark(const QString& text);
// The text with its last copy mark removed.
QString strip_copy_mark(const QString& text);
QString _name_key(const Copy& c);
// Path keys of the folders whose songs count as downloads.
QStringList _download_dirs();
// Where the Telegram download folders come from; none installed: home Downloads only.
void install_telegram_dirs(std::function<QStringList()> dirs);
// Path key of the download folder chosen in the settings; "" for none.
QString _chosen_dir(const Library& library);

using KeepKey = std::tuple<bool, bool, std::int64_t, std::int64_t, bool, bool, double, std::int64_t>;
// Higher is the better copy to keep.
KeepKey _keep_order(const Copy& c, const QStringList& downloads, bool prefer_quality, const QString& chosen = {});

// --- search --------------------------------------------------------------------------------

// Traktor's collection as the search sees it: the library's maps, or, while Traktor is switched
// off as a source, the collection file read afresh, so its copies stay protected.
struct DjCollection {
    std::shared_ptr<const library::TrackMap> songs;
    std::shared_ptr<const library::PlaylistMap> playlists;
};
DjCollection dj_collection(const Library& library);

bool _all_one_exact_set(const std::vector<CopyPtr>& cluster, const std::vector<std::vector<CopyPtr>>& exact_sets);

// Exact groups, then suspects, then groups left alone; empty when nothing was found or the search
// was stopped.
std::vector<GroupPtr> find(const Library& library, const Progress& progress = {}, const Stop& stop = {});
std::vector<GroupPtr> find(const Library& library, const DjCollection& dj, const Progress& progress,
                           const Stop& stop);

// --- review folders --------------------------------------------------------------------------

// The review folder of a file: in the home folder for the home folder's drive, else at the root
// of the file's drive. Creates nothing.
QString review_root(const QString& path = {});
// The review folders that exist now, the home folder's first.
QStringList review_roots();

using Failure = std::pair<QString, QString>;  // path, error text
struct MoveResult {
    QStringList run_dirs;
    QStringList moved;
    std::vector<Failure> failed;
};
// Manifest entries are written ahead in batches of this many files.
inline constexpr int MANIFEST_BATCH = 64;
MoveResult move(const QStringList& paths, const std::function<void(int done, int total)>& progress = {});

struct Run {
    QString dir;
    // The entries a put-back would restore or keep: the review copies present, and every entry it
    // refuses to act on (a link in the review folder, an entry this program did not write), which
    // stays in the manifest. Refused entries add no bytes.
    std::int64_t files = 0;
    std::int64_t bytes = 0;
};
// The run folders still waiting, newest first.
std::vector<Run> runs();

struct UndoResult {
    QStringList restored;
    std::vector<Failure> failed;
    int clashes = 0;  // failures because something is back at the former place
};
// Puts a run's files back. An entry it may not act on stays in the manifest and is among the
// failures. Throws std::runtime_error, before anything moves, when the run folder is a link or its
// manifest cannot be read.
UndoResult undo(const QString& run);
bool delete_run(const QString& run, const std::function<bool(const QString&)>& trash);
// Removes the unfinished copies that a kill in the middle of a move or a put-back across file
// systems left beside a song's two places, for every run still waiting, and the manifests' half
// written temporary files; a run folder left with no manifest goes when it holds nothing else,
// and a review folder left empty goes with its Desktop shortcut. Returns how many files went.
int clean_leftovers();
void make_shortcut(const QString& root);
QString desktop_dir();

// Private steps, reachable for tests.
QString _volume_root(const QString& path);
QString _relative(const QString& path);
QString _shortcut_path(const QString& root);
void _remove_shortcut(const QString& root);
void _remove_empty_root(const QString& root);
// The manifest bytes of these (from, to, at) entries.
QByteArray _manifest_bytes(const std::vector<std::tuple<QString, QString, QString>>& entries);

}  // namespace quarlo::duplicates
