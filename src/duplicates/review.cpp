// Review folders: spare copies wait in a dated run folder on their own drive, listed in a
// manifest, until they are put back or sent to the trash. The manifest always lists a song before
// it moves, so after a crash every song is at its former place or at a listed review place.
#include "duplicates/duplicates.h"

#include "duplicates/file_move.h"
#include "library/scan_roots.h"
#include "library/track.h"
#include "os/sysutil.h"
#include "os/winutil.h"
#include "util/atomic_file.h"
#include "util/log.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>
#include <algorithm>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

namespace quarlo::duplicates {
namespace {

using Json = nlohmann::ordered_json;

QString clean(const QString& p) { return QDir::cleanPath(p); }
QString absolute(const QString& p) { return clean(QFileInfo(p).absoluteFilePath()); }
QString join(const QString& a, const QString& b) {
    return a.endsWith(QLatin1Char('/')) ? a + b : a + QLatin1Char('/') + b;
}
QString parent_of(const QString& p) { return QFileInfo(clean(p)).path(); }

// The drive list read once for a whole operation: a backend may read the system's mount table
// at every call, and an operation asks for every file.
thread_local const std::vector<Drive>* cached_drives = nullptr;
class DriveCache {
public:
    DriveCache() : prev_(cached_drives) {
        if (!prev_) {
            list_ = library::drives().drives();
            cached_drives = &list_;
        }
    }
    ~DriveCache();
    DriveCache(const DriveCache&) = delete;
    DriveCache& operator=(const DriveCache&) = delete;

private:
    const std::vector<Drive>* prev_;
    std::vector<Drive> list_;
};

// The drive whose root holds the path (the deepest root when roots nest).
std::optional<Drive> drive_of(const QString& abs) {
    std::optional<Drive> best;
    const DriveCache cache;
    for (const Drive& d : *cached_drives) {
        const QString root = d.root.endsWith(QLatin1Char('/')) ? d.root : d.root + QLatin1Char('/');
        if ((abs + QLatin1Char('/')).startsWith(root) && (!best || root.size() > best->root.size())) {
            best = d;
            best->root = root;
        }
    }
    return best;
}

// Within an operation the home folder's drive is worked out once: it is asked for every entry.
thread_local std::optional<std::optional<Drive>> cached_home;
std::optional<Drive> home_drive() {
    if (cached_drives && cached_home) return *cached_home;
    std::optional<Drive> h = drive_of(absolute(library::home()));
    if (cached_drives) cached_home = h;
    return h;
}
DriveCache::~DriveCache() {
    if (prev_) return;
    cached_drives = nullptr;
    cached_home.reset();
}

std::string utf8(const QString& s) { return s.toStdString(); }
QString text(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get_ref<const std::string&>()) : QString();
}

// The manifest's array. Throws std::runtime_error when it cannot be read or is not an array.
Json read_manifest(const QString& run) {
    const QString path = join(run, MANIFEST);
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + utf8(path) + ": " + utf8(f.errorString()));
    const QByteArray bytes = f.readAll();
    Json j = Json::parse(bytes.constData(), bytes.constData() + bytes.size(), nullptr, false);
    if (j.is_discarded() || !j.is_array()) throw std::runtime_error("not a manifest: " + utf8(path));
    return j;
}

// One blank per level, CR LF line ends, text outside ASCII as it is.
QByteArray manifest_bytes(const Json& entries) {
    QByteArray bytes = QByteArray::fromStdString(entries.dump(1, ' ', false, Json::error_handler_t::replace));
    bytes.replace("\n", "\r\n");
    return bytes;
}

void write_manifest(const QString& run, const Json& entries) { atomic_file::write(join(run, MANIFEST), manifest_bytes(entries)); }

QString volume_root(const QString& abs) {
    const std::optional<Drive> d = drive_of(abs);
    const std::optional<Drive> h = home_drive();
    if (!d || (h && d->letter.compare(h->letter, Qt::CaseInsensitive) == 0)) return library::home();
    return d->root;
}

// The place of `abs` below its volume root `volume`.
QString relative_to(const QString& abs, const QString& volume) {
    // The usual case, a clean path below its root, needs no path arithmetic.
    const qsizetype cut = volume.endsWith(QLatin1Char('/')) ? volume.size() : volume.size() + 1;
    if (abs.size() > cut && abs.startsWith(volume) && abs.at(cut - 1) == QLatin1Char('/')) return abs.mid(cut);
    const QString rel = QDir(volume).relativeFilePath(abs);
    if (!rel.startsWith(QLatin1String(".."))) return rel;
    QString rest = abs;
    if (const std::optional<Drive> d = drive_of(abs)) rest = abs.mid(d->root.size());
    while (rest.startsWith(QLatin1Char('/')) || rest.startsWith(QLatin1Char('\\'))) rest.remove(0, 1);
    return rest;
}

// Whether a manifest entry may be acted on: the review copy lies in this run folder exactly where
// this program would have put the song, the song's former place is an audio file on the same
// volume, and no link stands at the copy's place, on the way to it, or at the run folder itself. A
// planted or edited manifest, or a review folder changed by hand, can then neither move nor fetch
// other files, and a link is never moved, wherever it points. What depends on the run folder
// alone is worked out once: a waiting run holds thousands of entries.
class RunTrust {
public:
    explicit RunTrust(const QString& run)
        : run_(absolute(run)), parent_(parent_of(run_)), run_is_link_(is_link(QFileInfo(run_))) {}

    // Why the entry may not be acted on, or none when it may: then `place` receives the review
    // copy's path to act on and `copy` its status (a link at it is not followed).
    std::optional<QString> refusal(const Json& j, QString* place = nullptr, QFileInfo* copy = nullptr) const {
        static const QString not_ours = QStringLiteral("not an entry this program wrote: nothing is moved for it");
        if (!j.is_object()) return not_ours;
        const QString from = text(j, "from"), to = text(j, "to");
        if (from.isEmpty() || to.isEmpty()) return not_ours;
        if (!library::AUDIO_EXT().contains(QLatin1Char('.') + QFileInfo(from).suffix().toLower())) return not_ours;
        const QString abs_from = absolute(from);
        const QString volume = volume_root(abs_from);
        if (clean(join(volume, REVIEW_DIR_NAME)) != parent_) return not_ours;
        // What is checked below is the path acted on, so a ".." after a link cannot lead elsewhere.
        const QString clean_to = clean(to);
        if (clean_to != clean(join(run_, relative_to(abs_from, volume)))) return not_ours;
        if (std::optional<QString> why = link_in_run(clean_to, copy)) return why;
        if (place) *place = clean_to;
        return std::nullopt;
    }

    // Why nothing may be moved to or from `place` in the run folder: the run folder, a folder
    // below it on the way, or the place itself is a link.
    std::optional<QString> link_in_run(const QString& place, QFileInfo* copy = nullptr) const {
        if (run_is_link_) return QStringLiteral("%1 is a link: nothing is moved through it").arg(run_);
        return link_on_the_way(place, copy);
    }

private:
    // The first link or junction among the folders below the run folder and the copy itself; a
    // few lstat calls per copy, and a folder seen plain once in this operation is not looked at
    // again for each of its songs.
    std::optional<QString> link_on_the_way(const QString& place, QFileInfo* copy) const {
        if (copy) *copy = QFileInfo(place);
        for (qsizetype at = run_.size() + 1; at <= place.size();) {
            const qsizetype slash = place.indexOf(QLatin1Char('/'), at);
            const QString prefix = slash < 0 ? place : place.left(slash);
            at = slash < 0 ? place.size() + 1 : slash + 1;
            if (slash >= 0 && plain_dirs_.contains(prefix)) continue;
            const QFileInfo part(prefix);
            if (is_link(part)) {
                if (slash < 0) return QStringLiteral("%1 is a link, not the song: it stays where it is").arg(prefix);
                return QStringLiteral("%1 is a link: nothing is moved through it").arg(prefix);
            }
            if (!part.exists()) break;  // nothing further down either: the copy is gone
            if (slash >= 0) {
                plain_dirs_.insert(prefix);
            } else if (copy) {
                *copy = part;
            }
        }
        return std::nullopt;
    }

    QString run_, parent_;
    bool run_is_link_;
    mutable QSet<QString> plain_dirs_;
};

// Held by every operation that moves songs, so the clean-up of copies a kill cut short never
// meets a copy being made. Recursive: a move's progress call may let the window put a run back.
std::recursive_mutex& file_ops() {
    static std::recursive_mutex m;
    return m;
}

// Removes the unfinished copies a kill may have left for one manifest entry, on either side;
// returns how many went.
int remove_parts(const QString& from, const QString& to) {
    int removed = 0;
    for (const QString& part : {part_path(to), part_path(from)}) {
        const QFileInfo f(part);
        if (f.isFile() && !f.isSymLink() && QFile::remove(part)) ++removed;
    }
    return removed;
}

QString now_text(const char* format) { return QDateTime::currentDateTime().toString(QString::fromLatin1(format)); }

// Removes the empty folders below `dir`, deepest first, then `dir` itself when empty.
void remove_empty_tree(const QString& dir) {
    for (const QFileInfo& sub : QDir(dir).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        if (!sub.isSymLink()) remove_empty_tree(sub.filePath());
    QDir().rmdir(dir);
}

}  // namespace

QString _volume_root(const QString& path) { return volume_root(absolute(path)); }

QString _relative(const QString& path) {
    const QString abs = absolute(path);
    return relative_to(abs, volume_root(abs));
}

QString review_root(const QString& path) {
    return join(path.isEmpty() ? library::home() : _volume_root(path), REVIEW_DIR_NAME);
}

QStringList review_roots() {
    QStringList bases{library::home()};
    const std::optional<Drive> h = home_drive();
    for (const Drive& d : library::scanned_drives())
        if (!h || d.letter.compare(h->letter, Qt::CaseInsensitive) != 0) bases << d.root;
    QStringList out;
    for (const QString& b : bases) {
        const QString c = join(b, REVIEW_DIR_NAME);
        if (QFileInfo(c).isDir() && !out.contains(c)) out << c;
    }
    return out;
}

QString desktop_dir() {
    const QString qt = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!qt.isEmpty() && QFileInfo(qt).isDir()) return qt;
    return join(library::home(), QStringLiteral("Desktop"));
}

QString _shortcut_path(const QString& root) {
    const QString parent = parent_of(root);
    QString label;
    if (library::path_key(parent) != library::path_key(clean(library::home()))) {
        const std::optional<Drive> d = drive_of(parent);
        label = d && clean(d->root) == parent ? d->letter : QFileInfo(parent).fileName();
        while (label.endsWith(QLatin1Char(':'))) label.chop(1);
    }
    QString name = REVIEW_DIR_NAME;
    if (!label.isEmpty()) name += QStringLiteral(" (%1)").arg(label);
    return join(desktop_dir(), name + QStringLiteral(".lnk"));
}

void make_shortcut(const QString& root) {
    try {
        const QString link = _shortcut_path(root);
        if (entry_exists(link)) return;
        if (!sysutil().make_shortcut(link, root)) throw std::runtime_error("cannot make " + utf8(link));
    } catch (...) {
        log::error_current(lcDuplicates(), QStringLiteral("duplicates: desktop shortcut"));
    }
}

void _remove_shortcut(const QString& root) {
    // Only the shortcut this program made goes: an entry of that name that points elsewhere
    // belongs to the user.
    const QString link = _shortcut_path(root);
    const QFileInfo info(link);
    if (!entry_exists(link) || !(info.isSymLink() || info.isShortcut())) return;
    if (clean(info.symLinkTarget()) != clean(absolute(root))) return;
    QFile::remove(link);
}

void _remove_empty_root(const QString& root) {
    if (!QDir().rmdir(root)) return;
    _remove_shortcut(root);
}

QByteArray _manifest_bytes(const std::vector<std::tuple<QString, QString, QString>>& entries) {
    Json a = Json::array();
    for (const auto& [from, to, at] : entries) a.push_back(Json{{"from", utf8(from)}, {"to", utf8(to)}, {"at", utf8(at)}});
    return manifest_bytes(a);
}

MoveResult move(const QStringList& paths, const std::function<void(int, int)>& progress) {
    const std::lock_guard hold(file_ops());
    const DriveCache cache;
    const QString stamp = now_text("yyyy-MM-dd HH-mm-ss");
    const int n = int(paths.size());
    MoveResult out;
    // Run folder -> its manifest entries (written ahead of the moves) and which of them moved.
    struct RunState {
        explicit RunState(const QString& run) : trust(run) {}
        Json entries = Json::array();
        QSet<QString> planned;  // targets already listed
        RunTrust trust;         // links planted at the run folder's name or below it
    };
    std::vector<std::pair<QString, RunState>> runs_made;
    const auto state_of = [&](const QString& run) -> RunState& {
        for (auto& [dir, st] : runs_made)
            if (dir == run) return st;
        return runs_made.emplace_back(run, RunState(run)).second;
    };

    for (int start = 0; start < n; start += MANIFEST_BATCH) {
        const int end = std::min(n, start + MANIFEST_BATCH);
        // Plan the batch: every target that is free goes into its run's manifest first.
        struct Plan {
            QString from, to, run;
            std::optional<QString> error;
        };
        std::vector<Plan> plans;
        std::vector<QString> touched;
        for (int i = start; i < end; ++i) {
            Plan p{paths[i], {}, {}, {}};
            p.run = join(review_root(p.from), stamp);
            p.to = join(p.run, _relative(p.from));
            RunState& st = state_of(p.run);
            if (st.planned.contains(p.to) || entry_exists(p.to)) {
                p.error = p.to;
            } else if (QFileInfo(p.from).isSymLink()) {
                // A link is not the song: moving it could copy what it points at across volumes,
                // and putting it back would have to follow it out of the run folder. It stays,
                // and the DJ is told it did.
                p.error = QStringLiteral("%1 is a link, not a file: it stays where it is").arg(p.from);
            } else if (std::optional<QString> why = st.trust.link_in_run(p.to)) {
                // The run folder's name is known ahead: a link planted there, or below it, would
                // take the song and its manifest out of the review folder.
                p.error = *why;
            } else {
                st.planned.insert(p.to);
                st.entries.push_back(Json{{"from", utf8(p.from)}, {"to", utf8(p.to)}, {"at", utf8(now_text("yyyy-MM-dd'T'HH:mm:ss"))}});
                if (std::find(touched.begin(), touched.end(), p.run) == touched.end()) touched.push_back(p.run);
            }
            plans.push_back(std::move(p));
        }
        for (const QString& run : touched) {
            try {
                write_manifest(run, state_of(run).entries);
            } catch (const std::exception& e) {
                // Nothing of this run's batch may move without its listing.
                for (Plan& p : plans)
                    if (p.run == run && !p.error) p.error = QString::fromLocal8Bit(e.what());
                RunState& st = state_of(run);
                Json kept = Json::array();
                for (const Json& j : st.entries) {
                    const bool dropped = std::any_of(plans.begin(), plans.end(), [&](const Plan& p) {
                        return p.run == run && p.error && text(j, "to") == p.to && text(j, "from") == p.from;
                    });
                    if (dropped) st.planned.remove(text(j, "to"));
                    else kept.push_back(j);
                }
                st.entries = std::move(kept);
            }
        }
        bool unlisted = false;
        for (std::size_t k = 0; k < plans.size(); ++k) {
            Plan& p = plans[k];
            if (progress) progress(start + int(k), n);
            if (!p.error) {
                if (const std::optional<MoveError> e = move_file(p.from, p.to, true)) p.error = e->text;
            }
            if (p.error) {
                qCWarning(lcDuplicates, "duplicates: could not move %s: %s", qUtf8Printable(p.from), qUtf8Printable(*p.error));
                out.failed.emplace_back(p.from, *p.error);
                unlisted = true;
                continue;
            }
            out.moved << p.from;
            if (!out.run_dirs.contains(p.run)) out.run_dirs << p.run;
        }
        // Entries of songs that stayed are taken out again, so the manifest matches the disk.
        if (unlisted) {
            for (const QString& run : touched) {
                RunState& st = state_of(run);
                Json kept = Json::array();
                for (const Json& j : st.entries)
                    if (entry_exists(text(j, "to"))) kept.push_back(j);
                if (kept.size() == st.entries.size()) continue;
                st.entries = std::move(kept);
                try {
                    if (st.entries.empty()) QFile::remove(join(run, MANIFEST));
                    else write_manifest(run, st.entries);
                } catch (const std::exception& e) {
                    // The listed-but-absent entries are ignored by every reader.
                    qCWarning(lcDuplicates, "duplicates: manifest of %s: %s", qUtf8Printable(run), e.what());
                }
            }
        }
    }
    if (progress) progress(n, n);
    for (const QString& run : out.run_dirs) make_shortcut(parent_of(run));
    qCInfo(lcDuplicates, "duplicates: moved %d, failed %d → %s", int(out.moved.size()), int(out.failed.size()),
           qUtf8Printable(QStringLiteral("[") + out.run_dirs.join(QStringLiteral(", ")) + QStringLiteral("]")));
    return out;
}

std::vector<Run> runs() {
    const DriveCache cache;
    std::vector<QString> candidates;
    for (const QString& root : review_roots())
        for (const QString& name : QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
            candidates.push_back(join(root, name));
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const QString& a, const QString& b) { return QFileInfo(a).fileName() > QFileInfo(b).fileName(); });
    std::vector<Run> out;
    for (const QString& c : candidates) {
        // Not a run folder this program made: its manifest and songs may lie anywhere.
        if (is_link(QFileInfo(c))) continue;
        if (!QFileInfo(join(c, MANIFEST)).isFile()) continue;
        Json entries;
        try {
            entries = read_manifest(c);
        } catch (...) {
            continue;
        }
        Run r{c};
        const RunTrust trusted(c);
        for (const Json& j : entries) {
            QFileInfo info;
            if (trusted.refusal(j, nullptr, &info)) {
                // Every put-back keeps it and counts it as failed, so it waits until the DJ sends
                // the run to the trash. Its size is not read: it may lie outside the run folder,
                // and the trash would not take that.
                ++r.files;
                continue;
            }
            if (!info.exists()) continue;
            ++r.files;
            r.bytes += info.size();
        }
        out.push_back(r);
    }
    return out;
}

UndoResult undo(const QString& run) {
    const std::lock_guard hold(file_ops());
    const DriveCache cache;
    // Everything below a linked run folder lies elsewhere: nothing is read, moved or removed there.
    if (is_link(QFileInfo(absolute(run))))
        throw std::runtime_error(utf8(run) + " is a link: nothing is put back through it");
    const Json entries = read_manifest(run);
    const RunTrust trusted(run);
    UndoResult out;
    Json left = Json::array();
    for (const Json& j : entries) {
        const QString from = text(j, "from");
        QString to;
        if (const std::optional<QString> why = trusted.refusal(j, &to)) {
            qCWarning(lcDuplicates, "duplicates: manifest entry of %s not used, %s: %s", qUtf8Printable(run),
                      qUtf8Printable(*why), j.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
            out.failed.emplace_back(from, *why);
            left.push_back(j);
            continue;
        }
        remove_parts(from, to);
        if (!entry_exists(to)) continue;
        // A pipe would keep the put-back, and the window with it, waiting for good, and a folder
        // or device is no song: it is never opened nor moved.
        if (!regular_file(to)) {
            out.failed.emplace_back(from, QStringLiteral("%1 is not a regular file: it stays where it is").arg(to));
            left.push_back(j);
            continue;
        }
        if (entry_exists(from)) {
            // The former place leads to the review copy itself (a folder on its way is a link
            // into the run, or a hard link): that is one song, not the song twice.
            if (same_file(from, to)) {
                ++out.clashes;
                out.failed.emplace_back(from, from);
                left.push_back(j);
                continue;
            }
            // Across file systems a put-back cut short between the copy's arrival and the review
            // copy's removal leaves the song whole in both places: the home copy holds the same
            // bytes, so only the review copy has to go. A link at home is not the song, even when
            // it reads the same bytes.
            if (!QFileInfo(from).isSymLink() && same_bytes(to, from) && QFile::remove(to)) {
                out.restored << from;
                continue;
            }
        }
        // The review folder may be on another file system than the song's place (a music folder
        // that is a link or a mount): the song is then copied back, checked, and only then removed.
        if (const std::optional<MoveError> e = move_file(to, from, true)) {
            if (e->clash) ++out.clashes;
            out.failed.emplace_back(from, e->text);
            left.push_back(j);
            continue;
        }
        out.restored << from;
    }
    if (!left.empty()) {
        try {
            write_manifest(run, left);
        } catch (const std::exception& e) {
            // The songs that went home are home, and the old manifest still lists every one
            // left; the entries of those that went are dropped at the next read, their copies
            // being gone.
            qCWarning(lcDuplicates, "duplicates: manifest of %s: %s", qUtf8Printable(run), e.what());
        }
    } else {
        // Only the manifest and emptied folders go; anything it never listed stays.
        QFile::remove(join(run, MANIFEST));
        QFile::remove(join(run, MANIFEST + QStringLiteral(".tmp")));  // of a write cut short
        remove_empty_tree(run);
        _remove_empty_root(parent_of(run));
    }
    qCInfo(lcDuplicates, "duplicates: put back %d, failed %d (%s)", int(out.restored.size()), int(out.failed.size()),
           qUtf8Printable(run));
    return out;
}

int clean_leftovers() {
    const std::lock_guard hold(file_ops());
    const DriveCache cache;
    int removed = 0;
    for (const QString& root : review_roots()) {
        for (const QString& name : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
            const QString run = join(root, name);
            if (is_link(QFileInfo(run))) continue;
            // A manifest write cut short leaves its temporary file; a move killed during its first
            // one leaves that alone in a run folder no run lists, which then goes (only emptied
            // folders and that file: anything else in it stays).
            const QFileInfo tmp(join(run, MANIFEST + QStringLiteral(".tmp")));
            if (tmp.isFile() && !tmp.isSymLink() && QFile::remove(tmp.filePath())) ++removed;
            if (!QFileInfo(join(run, MANIFEST)).isFile()) {
                remove_empty_tree(run);
                continue;
            }
            Json entries;
            try {
                entries = read_manifest(run);
            } catch (...) {
                continue;
            }
            const RunTrust trusted(run);
            for (const Json& j : entries) {
                QString to;
                if (!trusted.refusal(j, &to)) removed += remove_parts(text(j, "from"), to);
            }
        }
        _remove_empty_root(root);
    }
    if (removed) qCInfo(lcDuplicates, "duplicates: removed %d unfinished copies and manifests left by an earlier run", removed);
    return removed;
}

bool delete_run(const QString& run, const std::function<bool(const QString&)>& trash) {
    const bool ok = trash(run);
    if (ok) _remove_empty_root(parent_of(run));
    qCInfo(lcDuplicates, "duplicates: review folder %s to trash: %s", qUtf8Printable(run), ok ? "True" : "False");
    return ok;
}

}  // namespace quarlo::duplicates
