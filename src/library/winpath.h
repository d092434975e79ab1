#pragma once
// Windows path text as the DJ programs write it into their files, handled by its letters alone:
// no file system is asked, and the rules are Windows' on every host. Readers turn such text into
// a path of this computer with VolumeMap::to_native once it is in normal form.
#include <QString>
#include <QStringView>

namespace quarlo::winpath {

inline bool is_sep(QChar c) { return c == QLatin1Char('\\') || c == QLatin1Char('/'); }

// The drive part and the rest: "C:" of "C:\a", or the server and share of a network path
// ("\\server\share" of "\\server\share\a", separators as written); an empty drive otherwise.
struct Split {
    QStringView drive;
    QStringView rest;
};
Split split_drive(QStringView path);

// True when the text names a drive letter ("C:..." or any character and a colon) or begins with
// two separators (a network path).
bool has_drive(QStringView path);

// The normal form: "/" becomes "\", runs of separators become one (except the two that open a
// network path), "." parts go, ".." removes the part before it without climbing above the root
// of a drive or share, and a separator at the end goes unless it is a drive's root. A relative
// text keeps its leading ".." parts; an empty one gives ".".
QString normalize(QStringView path);

// `rel` joined to `base` the way Windows joins them: a drive of rel's own wins, a rel that starts
// at the root keeps base's drive only, anything else goes below base. Not normalised.
QString join(QStringView base, QStringView rel);

}  // namespace quarlo::winpath
