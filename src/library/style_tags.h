#pragma once
// Style words of a song from its folders, the playlists that hold it and its genre, and the
// DJ's own Traktor playlists read from the collection file.
#include "library/ordered_map.h"
#include "library/scan_roots.h"
#include "library/track.h"

#include <QSet>
#include <QString>
#include <QStringView>
#include <unordered_map>
#include <vector>

namespace pugi {
class xml_document;
}

namespace quarlo::library {

const QString& FOLDER_KIND();    // "תיקייה"
const QString& PLAYLIST_KIND();  // "פלייליסט"
const QString& GENRE_KIND();     // "ז'אנר"

// Folder names and genres (lower case) that say nothing about style.
const QSet<QString>& JUNK_TAGS();

// path_key of each song to the names of the playlists that hold it, in document order; folder
// nodes, other kinds and playlists named "" or "_..." add nothing. Throws as parse_nml_file.
// Playlists inside more than MAX_NESTED_PLAYLISTS other playlists are left out (logged).
inline constexpr std::size_t MAX_NESTED_PLAYLISTS = 32;
PlaylistMap load_playlists(const QString& nml_path);
PlaylistMap load_playlists(const pugi::xml_document& doc, const VolumeMap& labels);

// The song's style tags: its folder and the folder above (innermost first), the playlists that
// playlists holds for it, then its genre. Reads t.path and t.genre only.
StyleTags style_tags(const Track& t, const PlaylistMap& playlists);

// The folder tags of many songs in turn: songs of one folder share their tags' texts, and the
// common path shapes are read without building the whole Windows form.
class FolderTagger {
public:
    const StyleTags& operator()(const QString& path);

private:
    // By the parent folder's text. The songs of one folder mostly come one after another, but
    // not always (a collection's order, rows added by later scans): each folder is read once,
    // and its songs share the tags' texts.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(QStringView s) const noexcept { return qHash(s); }
    };
    struct TextEq {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const noexcept { return a == b; }
    };
    // Asked by a view of the path, so that a folder seen before costs no copy of its name.
    std::unordered_map<QString, StyleTags, TextHash, TextEq> seen_;
    const QString* parent_ = nullptr;  // the last folder asked, a key of seen_
    const StyleTags* tags_ = nullptr;
};

// style_tags for a song whose path_key is known.
StyleTags style_tags(const Track& t, const PlaylistMap& playlists, FolderTagger& folders, const QString& key);
// style_tags for a song whose playlists were found already (null: in none).
StyleTags style_tags(const Track& t, const QStringList* playlists, FolderTagger& folders);

// The folder of a path in Windows form: separators as backslashes, doubled ones and "." and
// ".." resolved.
QString windows_parent(const QString& path);

}  // namespace quarlo::library
