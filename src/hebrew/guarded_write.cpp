#include "hebrew/guarded_write.h"

#include "hebrew/errors.h"
#include "hebrew/file_io.h"
#include "hebrew/fingerprint.h"
#include "hebrew/hebtag_log.h"
#include "hebrew/phase.h"
#include "hebrew/riff_info.h"
#include "hebrew/store.h"
#include "hebrew/tag_writer.h"
#include "library/track.h"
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

// Removes the note and then the copy, unless the song is being put back from them.
class Cleanup {
public:
    Cleanup(QString note, QString copy) : note_(std::move(note)), copy_(std::move(copy)) {}
    ~Cleanup() {
        if (keep) return;
        io::remove_file(note_);
        io::remove_file(copy_);
    }
    Cleanup(const Cleanup&) = delete;
    Cleanup& operator=(const Cleanup&) = delete;
    bool keep = false;

private:
    QString note_, copy_;
};

}  // namespace

QString _safety_dir() { return _data(QStringLiteral("song safety copies")); }

void _write(const QString& path, const TagMap& values, const QString& ext_given, Empty empty) {
    const QString ext = ext_given.isEmpty() ? io::ext_of(path) : ext_given;
    const QString folder = _safety_dir();
    if (!QDir().mkpath(folder)) throw FileError(QStringLiteral("cannot create the folder %1").arg(folder));
    const QString name = QUuid::createUuid().toString(QUuid::Id128);
    const QString copy = QDir(folder).filePath(name);
    const QString note = copy + QStringLiteral(".json");

    const ActiveWrite active(name);
    Cleanup cleanup(note, copy);
    // The copy and its note are on the disk before the song is touched.
    io::copy_content(path, copy, true);
    if (QFileInfo(copy).size() != QFileInfo(path).size()) throw FileError(QStringLiteral("safety copy incomplete"));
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
    if (!error && _same_audio(path, copy, ext)) {
        // The new tags reach the disk before the note that could undo them goes.
        io::sync_path(path);
        return;
    }
    if (!error || !_same_audio(path, copy, ext)) {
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
            if (!song.isEmpty() && QFileInfo::exists(song) && have_copy && !_same_audio(song, copy, ext)) {
                io::copy_content(copy, song, true, "put back");
                ++count;
                qCCritical(lcHebtag, "hebrew tags: a song damaged by a cut was put back: %s", qUtf8Printable(file_name(song)));
            } else if (!song.isEmpty() && have_copy && !QFileInfo(QFileInfo(song).absolutePath()).isDir()) {
                continue;  // its drive is not connected now: a later start puts it back
            }
            if (QFileInfo::exists(note) && !QFile::remove(note)) throw FileError(QStringLiteral("cannot remove %1").arg(note));
            if (have_copy && !QFile::remove(copy)) throw FileError(QStringLiteral("cannot remove %1").arg(copy));
            if (!song.isEmpty()) io::remove_file(_info_tmp_path(song));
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
    return count;
}

}  // namespace quarlo::hebtag
