/*
 * Finds a VirtualDJ home folder and turns its database files, history lists and play lists into
 * the program's collection data. In load(), databases() picks the XML files, read_database()
 * streams each one through a SongReader into a map keyed by path_key, and then the history and
 * play lists are read, both through read_m3u(). Song paths from the XML and from the lists are
 * converted to paths of this computer, and play list names are filed under the same kind of key as
 * the songs, so the two can be matched. A list cache, when given, serves only the history; play
 * lists are parsed on every load. stamp() covers the same folders, so a caller can tell whether
 * anything changed without parsing.
 */
#include "library/virtualdj_db.h"

#include "core/settings.h"
#include "library/serato_db.h"
#include "library/utf8.h"
#include "library/winpath.h"
#include "library/xml_stream.h"
#include "os/sysutil.h"
#include "text/keys.h"
#include "util/log.h"
#include "util/memory.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStringDecoder>
#include <algorithm>

QUARLO_LOGGER(lcVirtualDj, "quarlo.virtualdj_db")

namespace quarlo::virtualdj_db {

using namespace library;

namespace {

const QString DATABASE = QStringLiteral("database.xml");

QString sub(const QString& folder, const QString& name) { return join_path(folder, name); }

QString stem(const QString& path) {
    // Only the last extension goes: "a.b.m3u" gives "a.b". A dot in first place does not count, so
    // a file named just ".m3u" keeps its name instead of giving an empty one.
    const QString file = QFileInfo(path).fileName();
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    return dot > 0 ? file.left(dot) : file;
}

bool is_audio(const QString& path) {
    for (const QString& ext : AUDIO)
        if (path.endsWith(ext, Qt::CaseInsensitive)) return true;
    return false;
}

// The lists of a folder of the home folder, by path text.
std::vector<ListedFile> sorted_lists(const QString& home, const QString& folder) {
    std::vector<ListedFile> files = list_matching(sub(home, folder), u"*.m3u");
    // The order must not depend on how the folder happens to be listed: stamps are compared as
    // sequences, and day lists named by year, month and day come out oldest first.
    std::sort(files.begin(), files.end(), [](const ListedFile& a, const ListedFile& b) { return a.path < b.path; });
    return files;
}

// One Song element and the first Tags, Infos and Scan directly in it.
class SongReader : public XmlStream::Handler {
public:
    SongReader(TrackMap& out, const VolumeMap& volumes) : out_(out), volumes_(volumes) {}

    // Collects raw attribute texts only; nothing is converted until end() sees the Song close,
    // because Tags, Infos and Scan may come in any order.
    void start(std::string_view name, int depth, const std::vector<XmlStream::Attr>& attrs, const XmlStream& xml) override {
        if (name == "Song") {
            Song s;
            s.depth = depth;
            for (const auto& a : attrs) {
                if (a.name == "FilePath") s.path = xml.value(a);
                else if (a.name == "FileSize") s.size = xml.value(a);
            }
            songs_.push_back(std::move(s));
            return;
        }
        // Only direct children count. For a Song at depth 1, a Tags at depth 2 is read and one at
        // depth 3 is passed over, unless it lies in a nested Song at depth 2, which is then on top
        // of the stack.
        if (songs_.empty() || depth != songs_.back().depth + 1) return;
        Song& s = songs_.back();
        // The flag is set even when the element lacks some attributes, so a second Tags cannot
        // fill gaps left by the first. Infos and Scan follow the same rule.
        if (name == "Tags" && !s.tags) {
            s.tags = true;
            for (const auto& a : attrs) {
                if (a.name == "Author") s.artist = xml.value(a);
                else if (a.name == "Title") s.title = xml.value(a);
                else if (a.name == "Album") s.album = xml.value(a);
                else if (a.name == "Genre") s.genre = xml.value(a);
                else if (a.name == "Bpm") s.bpm = xml.value(a);
                else if (a.name == "Key") s.key = xml.value(a);
            }
        } else if (name == "Infos" && !s.infos) {
            s.infos = true;
            for (const auto& a : attrs) {
                if (a.name == "PlayCount") s.plays = xml.value(a);
                else if (a.name == "Bitrate") s.bitrate = xml.value(a);
            }
        } else if (name == "Scan" && !s.scan) {
            s.scan = true;
            for (const auto& a : attrs) {
                if (a.name == "Bpm") s.scan_bpm = xml.value(a);
                else if (a.name == "Key") s.scan_key = xml.value(a);
            }
        }
    }

    void end(std::string_view name, int depth) override {
        if (name != "Song" || songs_.empty() || songs_.back().depth != depth) return;
        // Moved out before pop_back() destroys the element; an enclosing Song, if there is one, is
        // then on top again for the children that follow.
        const Song s = std::move(songs_.back());
        songs_.pop_back();  // nothing of the element stays
        // The extension is tested on the path as the database writes it, so entries that are not
        // songs cost no path conversion.
        if (s.path.isEmpty() || !is_audio(s.path)) return;
        const QString path = native_path(volumes_, s.path);
        CollectionTrack t{.path = path, .title = s.title, .artist = s.artist, .album = s.album};
        t.bpm = _bpm(s.bpm);
        // _bpm() returns exactly 0.0 for a missing or out-of-range value, so the comparison is
        // exact, and an unusable tempo in Tags also falls back to Scan. The key below falls back
        // only when its text in Tags is empty.
        if (t.bpm == 0.0) t.bpm = _bpm(s.scan_bpm);
        t.key = keys::normalize_key_text(s.key.isEmpty() ? s.scan_key : s.key);
        t.genre = s.genre;
        t.playcount = s.plays.isEmpty() ? 0 : parse_integer(s.plays.toStdString()).value_or(0);
        if (!s.bitrate.isEmpty()) {
            // Fractions are cut before the range test: "320.7" gives 320, while "0.9" becomes 0.
            // Values of 5000 and up, and texts that are not numbers, give 0 too.
            const double kbps = std::trunc(parse_decimal(s.bitrate.toStdString()).value_or(0.0));
            t.bitrate = kbps > 0 && kbps < 5000 ? std::int64_t(kbps) : 0;
        }
        t.size = s.size.isEmpty() ? 0 : parse_integer(s.size.toStdString()).value_or(0);
        // When two entries lead to the same path key, the later one in the file replaces the
        // earlier.
        out_.insert_or_assign(path_key(path), std::make_shared<const CollectionTrack>(std::move(t)));
    }

private:
    // The texts of a Song element that is still open. depth is that of the element itself, which
    // start() and end() compare with.
    struct Song {
        int depth = 0;
        QString path, size, title, artist, album, genre, bpm, key, plays, bitrate, scan_bpm, scan_key;
        bool tags = false, infos = false, scan = false;
    };
    // Both references belong to the caller and must outlive the reader.
    TrackMap& out_;
    const VolumeMap& volumes_;
    // A stack of the open Song elements, the innermost last; empty outside any Song.
    std::vector<Song> songs_;
};

std::vector<HistorySet> history_of(const std::vector<ListedFile>& files, ListCache* cache) {
    std::vector<HistorySet> out;
    for (const ListedFile& f : files) {
        QStringList paths = cache ? cache->get(f, [&] { return read_m3u(f.path); }) : read_m3u(f.path);
        // A list without songs makes no set. The name comes from the file: "2024-05-01.m3u"
        // becomes "VirtualDJ 2024-05-01".
        if (!paths.isEmpty()) out.push_back({QStringLiteral("VirtualDJ ") + stem(f.path), std::move(paths)});
    }
    return out;
}

}  // namespace

// Candidates are gathered in order of preference and tested only at the end. A setting or registry
// value that throws is skipped, so the usual folders still get their turn.
std::optional<QString> find_home(const Settings* settings) {
    QStringList candidates;
    if (settings) {
        try {
            candidates << settings->text("vdj_dir");
        } catch (...) {
        }
    }
    SysUtil& os = sysutil();
    try {
        if (const std::optional<QString> v = os.user_registry_text(QStringLiteral("Software\\VirtualDJ"), QStringLiteral("HomeFolder")))
            candidates << *v;
    } catch (...) {
    }
    const QString user = os.home_folder();
    candidates << sub(sub(user, QStringLiteral("Documents")), QStringLiteral("VirtualDJ"));
    candidates << sub(sub(sub(user, QStringLiteral("Library")), QStringLiteral("Application Support")), QStringLiteral("VirtualDJ"));
    // Any folder inside any "OneDrive..." folder is tried, so the documents folder is found
    // whatever its name, and an account folder with a longer name matches too.
    for (const ListedFile& onedrive : list_matching(user, u"OneDrive*", Listed::folders))
        for (const ListedFile& inside : list_matching(onedrive.path, u"*", Listed::folders))
            candidates << sub(inside.path, QStringLiteral("VirtualDJ"));
    // An unset setting may give an empty text, which must not be joined with the file name and
    // tested as if it were a folder.
    for (const QString& c : candidates)
        if (!c.isEmpty() && is_file(sub(c, DATABASE))) return c;
    return std::nullopt;
}

QStringList databases(const QString& home, bool other_drives) {
    QStringList out;
    QSet<QString> seen;
    const auto add = [&](const QString& p) {
        const QString key = path_key(QDir::cleanPath(p));
        // The key is taken from the cleaned path, so a home folder that is itself a drive's
        // "VirtualDJ" folder is listed once, in its first place. The path is returned as it was
        // given, not as the key.
        if (seen.contains(key) || !is_file(p)) return;
        seen.insert(key);
        out << p;
    };
    if (!home.isEmpty()) add(sub(home, DATABASE));
    if (other_drives) {
        const VolumeMap volumes = volume_roots();
        for (const QString& root : serato_db::_drive_roots())
            add(volumes.to_native(root + QStringLiteral("VirtualDJ\\database.xml")));
    }
    return out;
}

// Files that cannot be stamped are left out, so a database that appears or vanishes changes the
// result as well.
Stamp stamp(const QString& home) {
    Stamp out;
    for (const QString& db : databases(home))
        if (const std::optional<FileStamp> s = stamp_of(db)) out.push_back(*s);
    for (const QString& folder : {QStringLiteral("History"), QStringLiteral("Playlists")})
        for (const ListedFile& f : sorted_lists(home, folder)) out.push_back(stamp_of(f));
    return out;
}

bool is_history_file(const QString& path) { return lies_in(path, {QStringLiteral("History")}, u".m3u"); }

double _bpm(QStringView v) {
    const std::optional<double> x = parse_decimal(v.toString().toStdString());
    if (!x) return 0.0;
    // Seconds per beat: 0.46875 gives 60 / 0.46875 = 128.0. The limits 0.2 and 2.0 correspond to
    // 300 and 30 beats per minute, the limits of the next test, and the two ranges do not overlap,
    // so a value has one reading. The limits themselves give 0.0.
    if (*x > 0.2 && *x < 2.0) return round2(60.0 / *x);
    if (*x > 30 && *x < 300) return round2(*x);
    return 0.0;
}

namespace {

// A 70,000,000-byte database reserves room for 100,000 songs; the cap of 2,000,000 is reached at
// 1.4 GB and bounds what file size alone can claim. mended is set only once the whole run has
// succeeded, so it means nothing after an exception.
TrackMap read_songs(QIODevice& in, const VolumeMap& volumes, XmlMended& mended) {
    TrackMap out;
    // A song takes the better part of a kilobyte of the database or more: room for a song per
    // 700 bytes saves the map growing step by step through the whole read, at the price of a
    // little unused room in a database of larger entries.
    if (const qint64 size = in.size(); size > 0) out.reserve(std::size_t(std::min<qint64>(size / 700, 2'000'000)));
    SongReader reader(out, volumes);
    XmlStream xml(in);
    xml.run(reader);
    mended = xml.mended();
    return out;
}

}  // namespace

TrackMap read_database(QIODevice& in, const VolumeMap& volumes) {
    XmlMended mended;
    return read_songs(in, volumes, mended);
}

TrackMap read_database(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot open " + path.toStdString() + ": " + f.errorString().toStdString());
    XmlMended mended;
    // Volumes are looked up afresh for each file, so drive changes between two reads are taken
    // into account.
    TrackMap out = read_songs(f, volume_roots(), mended);
    warn_mended(lcVirtualDj(), "virtualdj", path, mended, f);
    return out;
}

QStringList m3u_paths(const QByteArray& bytes, const QString& list_folder, const VolumeMap& volumes) {
    // UTF-8 as a rule; a list saved as UTF-16 says so by its byte-order mark.
    QString text;
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QStringDecoder utf16(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE);
        text = utf16.decode(QByteArrayView(bytes).sliced(2));
    } else {
        text = QString::fromUtf8(bytes);
    }
    // trimmed() does not remove this mark. Left in place, it would hide a leading "#" or drive
    // letter on the first line.
    if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
    // Worked out at the first relative entry and kept for the rest, so a list of absolute paths
    // never needs it.
    std::optional<QString> folder_text;  // the list's folder as Windows text, when asked for
    QStringList out;
    qsizetype start = 0;
    // Runs one step past the end, so a last line without a line end is still taken.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != QLatin1Char('\n') && text[i] != QLatin1Char('\r')) continue;
        const QString line = text.mid(start, i - start).trimmed();
        // CR LF is stepped over as one line end; a CR or LF alone also ends a line.
        if (i < text.size() && text[i] == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) ++i;
        start = i + 1;
        if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) continue;
        // No file name holds a zero character; the system would read the name only up to it.
        if (line.contains(QChar(0))) continue;
        // A network share ("\\server\share\a.mp3") counts as a drive here, so it is absolute too.
        if (winpath::has_drive(line)) {
            out << native_path(volumes, line);
            continue;
        }
        // A relative entry belongs to the list's own folder (on its drive when it starts at a root).
        if (!folder_text) folder_text = windows_text(volumes, list_folder);
        // With the list in "C:\Lists", "sub\a.mp3" becomes "C:\Lists\sub\a.mp3" and "\Music\a.mp3"
        // becomes "C:\Music\a.mp3". When the folder has no Windows text, the entry is resolved in
        // the folder's own form, with backslashes turned into slashes.
        if (folder_text) out << native_path(volumes, winpath::join(*folder_text, line));
        else out << QDir::cleanPath(QDir(list_folder).filePath(QString(line).replace(QLatin1Char('\\'), QLatin1Char('/'))));
    }
    return out;
}

QStringList read_m3u(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    QByteArray bytes;
    char block[65536];
    for (;;) {
        const qint64 n = f.read(block, sizeof block);
        if (n <= 0) break;  // the end, or a failure: what was read counts
        bytes.append(block, n);
    }
    const QStringList paths = m3u_paths(bytes, QFileInfo(path).absolutePath(), volume_roots());
    // A bad byte becomes a replacement character, and the line then names no file: the log says
    // which list it was and how much of it still counted.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    // UTF-16 is exempt, since its byte-order mark alone is already invalid UTF-8.
    const qsizetype bad = utf16 ? -1 : utf8::invalid_at(reinterpret_cast<const unsigned char*>(bytes.constData()), bytes.size());
    if (bad >= 0)
        qCWarning(lcVirtualDj, "virtualdj: list %s has bytes that are not UTF-8 (the first at byte %lld); %lld songs read from it",
                  qUtf8Printable(path), static_cast<long long>(bad), static_cast<long long>(paths.size()));
    return paths;
}

std::vector<HistorySet> read_history(const QString& home, ListCache* cache) {
    const std::vector<ListedFile> files = sorted_lists(home, QStringLiteral("History"));
    // The cache is told which History lists still exist, so that entries for removed files need
    // not stay in it.
    if (cache) {
        QSet<QString> kept;
        for (const ListedFile& f : files) kept.insert(f.path);
        cache->forget_others(sub(home, QStringLiteral("History")), kept);
    }
    return history_of(files, cache);
}

PlaylistMap read_playlists(const QString& home) {
    PlaylistMap out;
    for (const ListedFile& f : list_matching(sub(home, QStringLiteral("Playlists")), u"*.m3u")) {
        const QString name = stem(f.path);
        // The name is lowered before the lookup because SKIP_LISTS is in lower case:
        // "SideList.m3u" is skipped.
        if (SKIP_LISTS.contains(name.toLower())) continue;
        // Turns lists of songs into names per song, under the keys the database songs have.
        for (const QString& p : read_m3u(f.path)) out[path_key(p)] << name;
    }
    return out;
}

CollectionData load(const QString& home, bool other_drives, ListCache* cache) {
    const memory::InLoadArena arena;
    CollectionData d;
    for (const QString& db : databases(home, other_drives)) {
        try {
            // Read into a map of its own, so a database that fails half way leaves the songs
            // gathered so far untouched. On a shared key the later database wins, so a drive's
            // entry replaces the home folder's.
            TrackMap songs = read_database(db);
            // The first database, nearly always the only one, is taken whole.
            if (d.songs.empty()) d.songs = std::move(songs);
            else
                for (const auto& [key, track] : songs) d.songs.insert_or_assign(key, track);
        } catch (...) {
            log::error_current(lcVirtualDj(), QStringLiteral("virtualdj: reading %1").arg(db));
            d.unread << db;
        }
    }
    d.history = read_history(home, cache);
    qCInfo(lcVirtualDj, "virtualdj: %d songs, %d sets from %s", int(d.songs.size()), int(d.history.size()),
           qUtf8Printable(home));
    d.playlists = read_playlists(home);
    return d;
}

}  // namespace quarlo::virtualdj_db
