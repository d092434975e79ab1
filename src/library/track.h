#pragma once
// The one record of a song everywhere in the program (files of this computer, DJ collections,
// Telegram posts, songs of DJ sets, online playlist rows), its comparable path key and the
// library's shared constants.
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
    QString source = QStringLiteral("local");  // "local", "telegram", "world" or "playlist"
    std::int64_t tg_msg = 0;
    std::int64_t tg_chat = 0;
    QString tg_group;
    std::int64_t size = 0;  // bytes
    bool regular = true;    // derived by finalize
    double added = 0.0;     // Unix time at which the file arrived on this computer
    QString genre;
    std::vector<StyleTag> tags;  // folders, playlists, genre; set by the library merge
    QString tag_hay;             // search text of the tags; set by the library merge
    std::int64_t quality = 0;    // derived by finalize
    QString hay;                 // derived by finalize: the search text
    QString display;             // derived by finalize: the name shown

    // Attached by finalize; absent before it runs. Not fields: equality and copies ignore them.
    std::optional<QString> name_key;
    std::optional<bool> junk_tags;
    // Attached to Telegram songs by their builder: the post's time in seconds since 1970 (0 when
    // the post has no date), the sort key of the Telegram list. Not a field either.
    std::optional<double> tg_date;

    // Fills display, regular, quality, hay, name_key and junk_tags from the fields.
    void finalize();
    // The same, with the names of songs this program reversed taken from `registry`; `key` is
    // the song's path key when the caller has it.
    void finalize(const library::ReversedTags& registry, const QString& key = {});
    // A new record with the same 25 fields and nothing attached.
    Track copied() const;

    QString ext() const;       // extension with its dot, lower case; "" when none
    QString filename() const;  // last path component without its extension
    QString fmt() const;       // format label: "MP3 320", "FLAC", "M4A"
    bool low_quality() const;  // lossy with a known bitrate below LOW_KBPS

    // All 25 fields equal, in declaration order.
    bool operator==(const Track& other) const;
};

using TrackPtr = std::shared_ptr<const Track>;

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

bool _junk_tags(const QString& title, const QString& artist, const QString& fname);
QString _underscores_to_spaces(const QString& text);

}  // namespace quarlo::library
