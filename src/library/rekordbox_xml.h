#pragma once
// Rekordbox's library as its XML export gives it to other programs: every song with its tags,
// tempo, key, plays, bit rate, size and genre; the names of the playlists that hold each song;
// and the playlists of the history folders as sets. Read-only; the export is a snapshot that
// changes only when the DJ exports again.
#include "library/collection_files.h"
#include "library/collections.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <type_traits>

namespace quarlo {
class Settings;
}

namespace quarlo::rekordbox_xml {

// Folder names (trimmed, lower case) that hold history playlists, and so does every folder
// inside them.
inline const QStringList HISTORY_FOLDERS = {QStringLiteral("history"), QStringLiteral("היסטוריה")};

// The export to read: the DJ's chosen file (setting rb_xml) when it exists, else the newest
// export among the XML files in Documents, Desktop, Music and Downloads and the folders just
// below them; none when there is none.
std::optional<QString> find_xml(const Settings* settings = nullptr);

// True when "<DJ_PLAYLISTS" occurs in the file's first 600 bytes.
bool is_rekordbox_xml(const QString& path);

// Whether songs on network shares are taken. A file the program found by itself is not the DJ's
// choice, so it may not send the program to another computer.
enum class Network { allowed, dropped };

// An export of halves_from bytes or more is read by two threads, each a half of its songs; the
// result is the one pass's.
constexpr qint64 HALVES_FROM = 16 << 20;

// Reads the export. Throws std::runtime_error when it cannot be read or is not well-formed XML.
library::CollectionData load(const QString& path, Network network = Network::allowed, qint64 halves_from = HALVES_FROM);
// The same from the export's content; `name` is what the log line calls it. Songs are put on
// the drives of `volumes` (those of this computer when not given).
library::CollectionData read(QByteArray bytes, const QString& name, Network network = Network::allowed);
library::CollectionData read(QByteArray bytes, const QString& name, Network network, const library::VolumeMap& volumes);

// The Windows path of a Location value ("file://localhost/C:/Music/a%20b.mp3" gives
// "C:\Music\a b.mp3"), in normal form; none for a place without a drive or share.
std::optional<QString> location_to_path(QStringView loc);

// A strict decimal reading of an attribute: none or an empty text is 0, so is a text that is no
// number; an integer kind drops the fraction toward zero.
template <class T = double>
T _num(std::string_view v) {
    const double x = library::parse_decimal(v).value_or(0.0);
    if constexpr (std::is_floating_point_v<T>) {
        return T(x);
    } else {
        const double t = std::trunc(x);
        if (t >= 9.2e18) return std::numeric_limits<T>::max();
        if (t <= -9.2e18) return std::numeric_limits<T>::min();
        return T(t);
    }
}

}  // namespace quarlo::rekordbox_xml
