#include "hebrew/guarded_write.h"

#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/fingerprint.h"
#include "hebrew/hebtag_log.h"
#include "hebrew/names.h"
#include "hebrew/phase.h"
#include "hebrew/riff_info.h"
#include "hebrew/store.h"
#include "hebrew/tag_writer.h"
#include "library/track.h"
#include "util/atomic_file.h"
#include "util/log.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <set>

namespace quarlo::hebtag {
namespace {

// Keeps recover() and the writes of this process apart: a write waits while recover() runs, and
// recover() leaves alone the files of every write under way (named by their copy's name).
struct Writes {
    std::mutex mutex;
    std::condition_variable changed;
    bool recovering = false;
    std::set<QString> active;
};

Writes& writes() {
    static Writes w;
    return w;
}

class ActiveWrite {
public:
    explicit ActiveWrite(const QString& name) : name_(name) {
        Writes& w = writes();
        std::unique_lock hold(w.mutex);
        w.changed.wait(hold, [&] { return !w.recovering; });
        w.active.insert(name_);
    }
    ~ActiveWrite() {
        Writes& w = writes();
        std::lock_guard hold(w.mutex);
        w.active.erase(name_);
    }
    ActiveWrite(const ActiveWrite&) = delete;
    ActiveWrite& operator=(const ActiveWrite&) = delete;

private:
    QString name_;
};

class Recovering {
public:
    Recovering() {
        Writes& w = writes();
        std::unique_lock hold(w.mutex);
        w.changed.wait(hold, [&] { return !w.recovering; });
        w.recovering = true;
    }
    ~Recovering() {
        Writes& w = writes();
        {
            std::lock_guard hold(w.mutex);
            w.recovering = false;
        }
        w.changed.notify_all();
    }
    Recovering(const Recovering&) = delete;
    Recovering& operator=(const Recovering&) = delete;

    // True when the file belongs to a write of this process (its name begins with the copy's).
    static bool ours(const QString& file_name) {
        Writes& w = writes();
        std::lock_guard hold(w.mutex);
        return w.active.count(file_name.left(32)) > 0;
    }
};

QString file_name(const QString& path) { return library::split_name(path).stem + library::split_name(path).ext; }

// Removes the temporary file a WAV's INFO rewrite writes beside the song, when one is there; a
// link of that name is left alone. Before the note goes: once the note is gone, nothing would
// ever name the temporary file again.
void remove_info_tmp(const QString& song) {
    const QString tmp = _info_tmp_path(song);
    const QFileInfo f(tmp);
    if (f.isFile() && !f.isSymLink()) io::remove_file(tmp);
}

// Removes the note and then the copy, unless the song is being put back from them.
class Cleanup {
public:
    Cleanup(QString song, QString note, QString copy) : song_(std::move(song)), note_(std::move(note)), copy_(std::move(copy)) {}
    ~Cleanup() {
        if (keep) return;
        remove_info_tmp(song_);
        io::remove_file(note_);
        io::remove_file(copy_);
    }
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;
    bool keep = false;

private:
    QString song_, note_, copy_;
};

// True when the song's fingerprint is `sig`; false also when it cannot be made.
bool same_sig(const QString& path, const QString& ext, const QString& sig) {
    try {
        return _audio_sig(path, ext) == sig;
    } catch (...) {
        return false;
    }
}

// True when the song holds exactly its copy's bytes; false also when either cannot be read.
bool unchanged(const QString& song, const QString& copy) {
    try {
        return io::same_content(song, copy);
    } catch (...) {
        return false;
    }
}

// Whether the tags read now are those a write put in: every non-empty value, and, where empty
// values remove their tags, no tag where the value is empty.
bool holds(const TagMap& now, const TagMap& written, Empty empty) {
    auto field = [&](const QString& n, const QString& w) { return w.isEmpty() ? empty == Empty::Keep || n.isEmpty() : n == w; };
    return field(now.title, written.title) && field(now.artist, written.artist) && field(now.album, written.album);
}

Json change_json(const ListChange& c) {
    return Json{{"path", c.path.toStdString()},       {"ext", c.ext.toStdString()},
                {"name", c.name.toStdString()},       {"title", c.tags.title.toStdString()},
                {"artist", c.tags.artist.toStdString()}, {"album", c.tags.album.toStdString()},
                {"empty", c.empty == Empty::Remove ? "remove" : "keep"},
                {"reversed", c.reversed},             {"queue", c.queue}};
}

QString member(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

bool flag(const Json& j, const char* key) {
    const auto it = j.find(key);
    return it != j.end() && it->is_boolean() && it->get<bool>();
}

std::optional<ListChange> change_of(const Json& j) {
    if (!j.is_object()) return std::nullopt;
    ListChange c{member(j, "path"), member(j, "ext"), member(j, "name"),
                 {member(j, "title"), member(j, "artist"), member(j, "album")},
                 member(j, "empty") == QLatin1String("remove") ? Empty::Remove : Empty::Keep,
                 flag(j, "reversed"), flag(j, "queue")};
    if (c.path.isEmpty() || c.name.isEmpty()) return std::nullopt;
    return c;
}

// Brings the lists in line with the songs of one journal a cut left: a song that holds the
// journal's tags gets its registry and queue entries. Songs on a drive that is not connected
// stay in the journal for a later start. Returns the number of songs brought in line.
int settle_journal(const QString& path) {
    const Json j = _load_json(path, Json::object());
    const auto songs = j.is_object() ? j.find("songs") : j.end();
    ListChanges changes;
    Json later = Json::array();
    int settled = 0;
    if (songs != j.end() && songs->is_array()) {
        for (const Json& entry : *songs) {
            const std::optional<ListChange> c = change_of(entry);
            if (!c) continue;
            const QFileInfo song(c->path);
            if (!song.exists()) {
                if (!QFileInfo(song.absolutePath()).isDir()) later.push_back(entry);
                continue;
            }
            if (!holds(_read(c->path, c->ext), c->tags, c->empty)) continue;
            const QString key = _key(c->name);
            if (c->reversed) changes.set(key, c->tags);
            else changes.drop(key);
            if (c->queue) changes.queue.insert_or_assign(key, {c->name, c->tags.title, c->tags.artist, c->tags.album});
            ++settled;
        }
    }
    if (settled) changes.save(!changes.queue.empty());
    if (later.empty()) {
        if (QFileInfo::exists(path) && !QFile::remove(path)) throw FileError(QStringLiteral("cannot remove %1").arg(path));
    } else {
        _save_json(path, Json{{"songs", std::move(later)}});
    }
    return settled;
}

}  // namespace

QString _journal_dir() { return QDir(_safety_dir()).filePath(QStringLiteral("lists")); }

ListJournal::ListJournal(const std::vector<ListChange>& changes)
    : name_(QUuid::createUuid().toString(QUuid::Id128)), path_(QDir(_journal_dir()).filePath(name_ + QStringLiteral(".json"))) {
    Json songs = Json::array();
    for (const ListChange& c : changes) songs.push_back(change_json(c));
    if (!changes.empty()) first_song_ = changes.front().path;
    Writes& w = writes();
    {
        std::unique_lock hold(w.mutex);
        w.changed.wait(hold, [&] { return !w.recovering; });
        w.active.insert(name_);
    }
    try {
        _save_json(path_, Json{{"songs", std::move(songs)}});
    } catch (...) {
        std::lock_guard hold(w.mutex);
        w.active.erase(name_);
        throw;
    }
}

ListJournal::~ListJournal() {
    if (!armed_ || done_) io::remove_file(path_);
    Writes& w = writes();
    std::lock_guard hold(w.mutex);
    w.active.erase(name_);
}

void ListJournal::arm() {
    armed_ = true;
    _phase("lists", first_song_);
}

void ListJournal::done() {
    done_ = true;
    io::remove_file(path_);
}

QString _safety_dir() { return _data(QStringLiteral("song safety copies")); }

void _write(const QString& path, const TagMap& values, const QString& ext_given, Empty empty) {
    const QString ext = ext_given.isEmpty() ? io::ext_of(path) : ext_given;
    const QString folder = _safety_dir();
    if (!atomic_file::make_dirs(folder)) throw FileError(QStringLiteral("cannot create the folder %1").arg(folder));
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    const QString copy = QDir(folder).filePath(name);
    const QString note = copy + QStringLiteral(".json");

    const ActiveWrite active(name);
    Cleanup cleanup(path, note, copy);
    // The copy and its note are on the disk before the song is touched.
    io::copy_content(path, copy, true, nullptr, io::OutFile::Make::Fresh);
    if (QFileInfo(copy).size() != QFileInfo(path).size()) throw FileError(QStringLiteral("safety copy incomplete"));
    // A song whose sound cannot be found is never written: the check afterwards would compare
    // nothing and pass whatever the tag writer did to it. A format whose fingerprint cannot be
    // made at all is left to the tag writer, which refuses it with its own error.
    std::optional<QString> before;
    bool judged = true;
    try {
        before = _audio_sig(copy, ext);
    } catch (const std::exception&) {
        judged = false;
    }
    if (judged && !before) throw FileError(QString::fromLatin1(NO_AUDIO));
    _phase("copied", path);
    _save_json(note, Json{{"path", path.toStdString()}, {"ext", ext.toStdString()}});
    _phase("noted", path);

    std::exception_ptr error;
    try {
        _write_tags(path, values, ext, empty);
    } catch (const std::exception&) {
        error = std::current_exception();
    }
    _phase("tags written", path);
    if (!error && before && same_sig(path, ext, *before)) {
        // The new tags reach the disk before the note that could undo them goes.
        io::sync_path(path);
        return;
    }
    // A failed write goes back whole: a WAV's ID3 chunk may be saved while its INFO list is not.
    if (!error || !unchanged(path, copy)) {
        cleanup.keep = true;
        io::copy_content(copy, path, true, "put back");
        cleanup.keep = false;
        qCCritical(lcHebtag, "hebrew tags: the song was put back from its safety copy: %s", qUtf8Printable(file_name(path)));
    }
    if (error) std::rethrow_exception(error);
    throw FileError(QStringLiteral("audio changed while writing tags"));
}

int recover() {
    const Recovering recovering;
    const QDir folder(_safety_dir());
    if (!folder.exists()) return 0;
    int count = 0;
    const QStringList notes = folder.entryList({QStringLiteral("*.json")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& note_name : notes) {
        if (Recovering::ours(note_name)) continue;
        const QString note = folder.filePath(note_name);
        const QString copy = note.left(note.size() - 5);
        try {
            const Json n = _load_json(note, Json::object());
            QString song, ext;
            if (n.is_object()) {
                if (n.contains("path") && n["path"].is_string()) song = QString::fromStdString(n["path"].get<std::string>());
                if (n.contains("ext") && n["ext"].is_string()) ext = QString::fromStdString(n["ext"].get<std::string>());
            }
            const bool have_copy = QFileInfo::exists(copy);
            // The write had begun: its tag blocks may disagree even where the sound is whole.
            if (!song.isEmpty() && QFileInfo::exists(song) && have_copy && !unchanged(song, copy)) {
                io::copy_content(copy, song, true, "put back");
                ++count;
                qCCritical(lcHebtag, "hebrew tags: a song damaged by a cut was put back: %s", qUtf8Printable(file_name(song)));
            } else if (!song.isEmpty() && have_copy && !QFileInfo(QFileInfo(song).absolutePath()).isDir()) {
                continue;  // its drive is not connected now: a later start puts it back
            }
            if (!song.isEmpty()) remove_info_tmp(song);
            if (QFileInfo::exists(note) && !QFile::remove(note)) throw FileError(QStringLiteral("cannot remove %1").arg(note));
            _phase("recovered", song);
            if (have_copy && !QFile::remove(copy)) throw FileError(QStringLiteral("cannot remove %1").arg(copy));
        } catch (const std::exception&) {
            log::error_current(lcHebtag(), QStringLiteral("song recovery"));
        }
    }
    // Copies whose note was never written, and half-written notes.
    for (const QString& entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.endsWith(QLatin1String(".json")) || Recovering::ours(entry)) continue;
        const QString path = folder.filePath(entry);
        if (!QFileInfo::exists(path + QStringLiteral(".json"))) io::remove_file(path);
    }
    // The songs are whole now, each all old or all new: the lists follow them.
    const QDir journals(_journal_dir());
    for (const QString& entry : journals.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (Recovering::ours(entry)) continue;
        const QString path = journals.filePath(entry);
        if (!entry.endsWith(QLatin1String(".json"))) {
            io::remove_file(path);  // half written
            continue;
        }
        try {
            if (const int n = settle_journal(path))
                qCWarning(lcHebtag, "hebrew tags: the lists were brought in line with %d songs after a cut", n);
        } catch (const std::exception&) {
            log::error_current(lcHebtag(), QStringLiteral("song recovery"));
        }
    }
    return count;
}

}  // namespace quarlo::hebtag
