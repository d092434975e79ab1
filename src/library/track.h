#pragma once
// The one record of a song everywhere in the program (files of this computer, the library's
// songs from DJ collections, Telegram posts, songs of DJ sets, online playlist rows), its
// comparable path key and the library's shared constants. A collection as a DJ program's file
// holds it keeps only the fields such a file fills (library/track_map.h).
#include <QList>
#include <QSet>
#include <QString>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo::library {
class ReversedTags;
}

namespace quarlo {

// A style word of a song: kind "תיקייה" (folder), "פלייליסט" (playlist or crate) or "ז'אנר"
// (genre), and the name as written.
struct StyleTag {
    QString kind;
    QString name;
    bool operator==(const StyleTag&) const = default;
};

// Implicitly shared: the songs of one folder with the same playlists and genre hold one list.
using StyleTags = QList<StyleTag>;

// Where a Telegram song came from. Shared and read-only once built: writers build it whole.
struct TelegramPost {
    std::int64_t msg = 0;
    std::int64_t chat = 0;
    QString group;
    // The post's time in seconds since 1970 (0 when the post has no date), the sort key of the
    // Telegram list; attached by the song's builder. Not a field: equality and copies ignore it.
    std::optional<double> date;
};

inline std::shared_ptr<const TelegramPost> telegram_post(TelegramPost post) {
    return std::make_shared<const TelegramPost>(std::move(post));
}

// Built with designated initializers in field order (`Track{.path = p, .title = t}`), then
// finalized by its builder before it is handed on; from then on it is read-only.
struct Track {
    QString path;  // full path of the file; other rows carry a file or song name here
    QString title;
    QString artist;
    QString album;
    double bpm = 0.0;
    QString key;
    std::int64_t playcount = 0;
    std::int64_t bitrate = 0;  // kbit/s, 0 when unknown
    bool in_traktor = false;
    bool in_rekordbox = false;
    bool in_serato = false;
    bool in_virtualdj = false;
    // Kept beside the four flags above, in room the layout leaves there anyway.
    bool regular = true;  // derived by finalize
    // Attached by finalize; absent before it runs. Not a field: equality and copies ignore it.
    std::optional<bool> junk_tags;
    QString source = QStringLiteral("local");  // "local", "telegram", "world" or "playlist"
    // Only Telegram songs have one; every other song leaves it null and reads the empty post.
    std::shared_ptr<const TelegramPost> tg;
    std::int64_t size = 0;  // bytes
    double added = 0.0;     // Unix time at which the file arrived on this computer
    QString genre;
    StyleTags tags;            // folders, playlists, genre; set by the library merge
    QString tag_hay;           // search text of the tags; set by the library merge
    std::int64_t quality = 0;  // derived by finalize
    QString hay;               // derived by finalize: the search text
    QString display;           // derived by finalize: the name shown

    // Attached by finalize; absent before it runs. Not a field: equality and copies ignore it.
    std::optional<QString> name_key;

    // The Telegram post of the song, or an empty one (no message, chat, group or date).
    const TelegramPost& tg_post() const;

    // Fills display, regular, quality, hay, name_key and junk_tags from the fields.
    void finalize();
    // The same, with the names of songs this program reversed taken from `registry`; `key` is
    // the song's path key when the caller has it.
    void finalize(const library::ReversedTags& registry, const QString& key = {});
    // A new record with the same fields and nothing attached (its post keeps no date).
    Track copied() const;

    QString ext() const;       // extension with its dot, lower case; "" when none
    QString filename() const;  // last path component without its extension
    QString fmt() const;       // format label: "MP3 320", "FLAC", "M4A"
    bool low_quality() const;  // lossy with a known bitrate below LOW_KBPS

    // All fields equal, the post's message, chat and group among them; a null post equals an
    // empty one.
    bool operator==(const Track& other) const;
};

using TrackPtr = std::shared_ptr<const Track>;

// A TrackPtr made by make_shared puts the record and its 16-byte control block in one block;
// a whole library's songs are alive at once, and at 384 bytes or less that block stays in the
// allocator's 384-byte size class instead of the next one up (448).
static_assert(sizeof(Track) + 16 <= 384, "the shared block of a Track no longer fits 384 bytes");

}  // namespace quarlo

namespace quarlo::library {

// The 11 audio extensions, lower case with the dot.
const QSet<QString>& AUDIO_EXT();
// The 5 lossless extensions (".m4a" counts as lossy whatever its codec).
const QSet<QString>& LOSSLESS();
inline constexpr std::int64_t LOW_KBPS = 192;

// The user's home (profile) folder, read once.
QString home();

// The comparable form of a path: "/" becomes "\" and letters lower case, the way Windows
// compares file names. Keys every map and set of paths.
QString path_key(const QString& path);
// path_key(path) written into out, which has room for path.size() characters; false for the
// few paths whose lower case takes QString's full rules, which only path_key gives.
bool path_key_into(QStringView path, QChar* out);
// path_key(path) == key, without making the key of the path for the usual path.
bool is_path_key_of(QStringView path, QStringView key);

// The first match of "[A-Za-z0-9]+(?:_[A-Za-z0-9&']+){2,}" in text (three or more chunks of
// Latin letters and digits glued with underscores), or none.
std::optional<QString> glued_match(const QString& text);
// Where that pattern next matches at or after `from`: (start, length) in UTF-16 units, or none.
std::optional<std::pair<qsizetype, qsizetype>> glued_span(const QString& text, qsizetype from = 0);

// The last component of a path (after the last "\" or "/", or a drive's colon) split into its
// stem and its extension; leading dots never begin an extension.
struct NameParts {
    QString stem;
    QString ext;  // with the dot, case as written
};
NameParts split_name(const QString& path);
// True when the file name's extension is one a song has: AUDIO_EXT, or ".mp4", which DJ programs
// play too. An entry of a DJ program's file under any other name is never taken as a song.
bool song_file(const QString& path);

bool _junk_tags(const QString& title, const QString& artist, const QString& fname);
QString _underscores_to_spaces(const QString& text);

}  // namespace quarlo::library
