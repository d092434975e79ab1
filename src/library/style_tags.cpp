#include "library/style_tags.h"

#include "library/library_log.h"
#include "library/traktor_nml.h"
#include "library/winpath.h"

#include <QStringList>
#include <cstring>
#include <optional>
#include <pugixml.hpp>

namespace quarlo::library {
namespace {

// The Windows reading of a path: "/" as "\", then doubled separators, "." and ".." resolved
// below the drive and root.
QString windows_normpath(const QString& path) {
    QString p = QString(path).replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString prefix;
    if (p.startsWith(QStringLiteral("\\\\")) && !p.startsWith(QStringLiteral("\\\\\\"))) {
        // \\server\share is a drive of its own.
        const qsizetype a = p.indexOf(QLatin1Char('\\'), 2);
        const qsizetype b = a < 0 ? -1 : p.indexOf(QLatin1Char('\\'), a + 1);
        prefix = b < 0 ? p : p.left(b);
        p = b < 0 ? QString() : p.mid(b);
    } else if (p.size() >= 2 && p[1] == QLatin1Char(':')) {
        prefix = p.left(2);
        p = p.mid(2);
    }
    if (p.startsWith(QLatin1Char('\\'))) {
        prefix += QLatin1Char('\\');
        while (p.startsWith(QLatin1Char('\\'))) p.remove(0, 1);
    }
    QStringList parts;
    for (const QString& c : p.split(QLatin1Char('\\'))) {
        if (c.isEmpty() || c == QLatin1String(".")) continue;
        if (c == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.back() != QLatin1String("..")) parts.removeLast();
            else if (!prefix.endsWith(QLatin1Char('\\'))) parts << c;
            continue;
        }
        parts << c;
    }
    const QString out = prefix + parts.join(QLatin1Char('\\'));
    return out.isEmpty() ? QStringLiteral(".") : out;
}

}  // namespace

const QString& FOLDER_KIND() {
    static const QString k = QStringLiteral("תיקייה");
    return k;
}
const QString& PLAYLIST_KIND() {
    static const QString k = QStringLiteral("פלייליסט");
    return k;
}
const QString& GENRE_KIND() {
    static const QString k = QStringLiteral("ז'אנר");
    return k;
}

const QSet<QString>& JUNK_TAGS() {
    static const QSet<QString> v{"", "הורדות", "הורדות למיין", "תיקייה חדשה", "music", "apple music", "itunes",
                                 "traktor", "media", "audio", "songs", "wav", "mp3", "download", "downloads",
                                 "documents", "desktop", "my drive", "new folder", "untitled", "unknown",
                                 "unknown album", "various", "misc", "other", "others", "acapella", "abstract",
                                 "blues", "quarlo - telegram", "quarlo - טלגרם"};
    return v;
}

QString windows_parent(const QString& path) {
    // The head of the split at the last separator, its trailing separators dropped unless it is
    // the drive's root.
    qsizetype drive = path.size() >= 2 && path[1] == QLatin1Char(':') ? 2 : 0;
    qsizetype i = path.size();
    while (i > drive && !winpath::is_sep(path[i - 1])) --i;
    QString head = path.left(i);
    qsizetype end = head.size();
    while (end > drive && winpath::is_sep(head[end - 1])) --end;
    if (end > drive) head.truncate(end);
    return windows_normpath(head);
}

PlaylistMap load_playlists(const QString& nml_path) {
    pugi::xml_document doc;
    parse_nml_file(nml_path, doc);
    return load_playlists(doc, drive_labels());
}

PlaylistMap load_playlists(const pugi::xml_document& doc, const VolumeMap& labels) {
    PlaylistMap out;
    const pugi::xml_node top = doc.document_element().child("PLAYLISTS");
    if (!top) return out;
    // One walk of the tree, without recursion. The songs inside a node are a run of the song
    // keys in document order, so each playlist keeps where its run begins and ends, and every
    // key is turned into a path once. Playlists do not nest in a real collection; a file that
    // nests them deeper than MAX_NESTED_PLAYLISTS has the deeper ones left out, so that the
    // names handed out stay within a bound of the file's size.
    struct Run {
        QString name;
        std::size_t first = 0, end = 0;
    };
    std::vector<Run> runs;                        // in document order of their nodes
    std::vector<std::size_t> open;                // runs of the playlist nodes around the walk
    std::vector<pugi::xml_node> opened_at;        // their nodes
    std::vector<std::optional<QString>> keys;     // path_key of every song key inside a playlist
    bool too_deep = false;
    const auto leave = [&](const pugi::xml_node& n) {
        if (!opened_at.empty() && opened_at.back() == n) {
            runs[open.back()].end = keys.size();
            open.pop_back();
            opened_at.pop_back();
        }
    };
    pugi::xml_node n = top.first_child();
    while (n) {
        if (n.type() == pugi::node_element) {
            if (!std::strcmp(n.name(), "NODE") && !std::strcmp(n.attribute("TYPE").value(), "PLAYLIST")) {
                const QString name = QString::fromUtf8(n.attribute("NAME").value()).trimmed();
                if (!name.isEmpty() && !name.startsWith(QLatin1Char('_'))) {
                    if (open.size() >= MAX_NESTED_PLAYLISTS) {
                        too_deep = true;
                    } else {
                        open.push_back(runs.size());
                        opened_at.push_back(n);
                        runs.push_back({name, keys.size(), keys.size()});
                    }
                }
            } else if (!std::strcmp(n.name(), "PRIMARYKEY") && !open.empty()) {
                const auto path = nml_key_to_path(QString::fromUtf8(n.attribute("KEY").value()), labels);
                keys.push_back(path ? std::optional<QString>(path_key(*path)) : std::nullopt);
            }
        }
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        leave(n);
        while (n && n != top && !n.next_sibling()) {
            n = n.parent();
            if (n != top) leave(n);
        }
        if (!n || n == top) break;
        n = n.next_sibling();
    }
    if (too_deep)
        qCWarning(lcLibrary, "traktor playlists nested more than %d deep; the deeper ones were left out",
                  int(MAX_NESTED_PLAYLISTS));
    for (const Run& r : runs)
        for (std::size_t i = r.first; i < r.end; ++i)
            if (keys[i]) out[*keys[i]] << r.name;
    return out;
}

const StyleTags& FolderTagger::operator()(const QString& path) {
    // The parent folder's text ends at the last separator (a drive's colon on a bare "C:a.mp3").
    qsizetype end = path.size();
    while (end > 0 && !winpath::is_sep(path[end - 1])) --end;
    const QStringView parent = QStringView(path).left(end);
    if (parent_ && parent == *parent_) return *tags_;
    auto at = seen_.find(parent);
    const bool fresh = at == seen_.end();
    if (fresh) at = seen_.try_emplace(parent.toString()).first;
    parent_ = &at->first;
    tags_ = &at->second;
    if (!fresh) return *tags_;
    StyleTags& tags = at->second;

    // The two innermost folder names, when they are plain names; anything else (doubled
    // separators, "." or "..", a drive's root) goes through the whole Windows reading.
    QStringList parts;
    qsizetype a = end - 1, b = a - 1;
    while (b >= 0 && !winpath::is_sep(path[b])) --b;
    qsizetype c = b - 1;
    while (c >= 0 && !winpath::is_sep(path[c])) --c;
    auto plain = [](QStringView s) { return !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String(".."); };
    const QStringView inner = b >= 0 && a > b ? QStringView(path).mid(b + 1, a - b - 1) : QStringView();
    const QStringView outer = c >= 0 && b > c ? QStringView(path).mid(c + 1, b - c - 1) : QStringView();
    const bool drive_in_outer = outer.contains(QLatin1Char(':'));
    if (c >= 0 && plain(inner) && plain(outer) && !drive_in_outer && !inner.contains(QLatin1Char(':'))) {
        parts << outer.toString() << inner.toString();
    } else {
        parts = windows_parent(path).split(QLatin1Char('\\'));
    }
    static const QString home_name = windows_normpath(home()).section(QLatin1Char('\\'), -1);
    for (qsizetype i = parts.size() - 1; i >= 0 && i >= parts.size() - 2; --i) {
        const QString& part = parts[i];
        if (JUNK_TAGS().contains(part.trimmed().toLower())) continue;
        if (part == home_name) continue;
        tags.push_back({FOLDER_KIND(), part});
    }
    return tags;
}

namespace {

// JUNK_TAGS().contains(text.toLower()), without a lower-case copy of the usual short ASCII name.
bool junk_tag(const QString& text) {
    constexpr qsizetype ROOM = 32;
    char16_t low[ROOM];
    const qsizetype n = text.size();
    if (n > ROOM) return JUNK_TAGS().contains(text.toLower());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c >= 0x80) return JUNK_TAGS().contains(text.toLower());
        low[i] = c >= u'A' && c <= u'Z' ? char16_t(c + 0x20) : c;
    }
    return JUNK_TAGS().contains(QString::fromRawData(reinterpret_cast<const QChar*>(low), n));
}

}  // namespace

StyleTags style_tags(const Track& t, const PlaylistMap& playlists, FolderTagger& folders, const QString& key) {
    return style_tags(t, playlists.find(key), folders);
}

StyleTags style_tags(const Track& t, const QStringList* names, FolderTagger& folders) {
    // The folder's own list, shared as it is when nothing follows it.
    StyleTags tags = folders(t.path);
    const bool genre = !t.genre.isEmpty() && !junk_tag(t.genre);
    const qsizetype more = (names ? names->size() : 0) + (genre ? 1 : 0);
    if (more == 0) return tags;
    tags.reserve(tags.size() + more);
    if (names)
        for (const QString& n : *names) tags.push_back({PLAYLIST_KIND(), n});
    if (genre) tags.push_back({GENRE_KIND(), t.genre});
    return tags;
}

StyleTags style_tags(const Track& t, const PlaylistMap& playlists) {
    FolderTagger folders;
    return style_tags(t, playlists, folders, path_key(t.path));
}

}  // namespace quarlo::library
