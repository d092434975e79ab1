/*
 * Works out a song's names and the form of its Hebrew from its file name, its tags and the
 * registry. The file name's stem loses its junk prefix and has its backwards Hebrew repaired,
 * which gives either an artist and title or the reference text that tags are compared with. The
 * form is taken from the registry first, then from the tags, and from the bare file name last.
 * Nothing is written here and no state is kept between calls.
 */
#include "hebrew/names.h"

#include "hebrew/file_io.h"
#include "hebrew/flip.h"
#include "hebrew/registry.h"
#include "hebrew/riff_info.h"
#include "library/tags.h"
#include "library/track.h"
#include "text/chars.h"
#include "text/textutil.h"

namespace quarlo::hebtag {
namespace {

qsizetype skip_spaces(const QString& s, qsizetype i) {
    while (i < s.size()) {
        int units = 1;
        if (!chars::is_space(chars::code_point_at(s, i, &units))) break;
        i += units;
    }
    return i;
}

QString strip_spaces(const QString& s) {
    qsizetype a = 0, b = s.size();
    while (a < b && chars::is_space(s[a].unicode())) ++a;
    while (b > a && chars::is_space(s[b - 1].unicode())) --b;
    return s.mid(a, b - a);
}

QString base_name(const QString& path) {
    const library::NameParts parts = library::split_name(path);
    return parts.stem + parts.ext;
}

}  // namespace

qsizetype _junk_prefix(const QString& name) {
    const qsizetype start = skip_spaces(name, 0);
    // A track number: one to three digits, then a separator.
    qsizetype i = start;
    // Counts code points, while i counts UTF-16 units, so a digit that takes two units still
    // counts once.
    int digits = 0;
    while (i < name.size() && digits < 3) {
        int units = 1;
        if (!chars::is_digit(chars::code_point_at(name, i, &units))) break;
        i += units;
        ++digits;
    }
    if (digits > 0) {
        // Digits alone are not junk: "99 Songs" has no separator and keeps its number. In "1999 -
        // Song" the scan stops after "199" and meets a 9, so a year stays too. "07 - Song" gives
        // 5.
        i = skip_spaces(name, i);
        if (i < name.size() && QStringLiteral(".-_)").contains(name[i])) return skip_spaces(name, i + 1);
    }
    // A bracketed tag.
    if (start < name.size() && name[start] == QLatin1Char('[')) {
        // "[Label] - Song" gives 10; a bracket that is never closed counts as part of the name.
        const qsizetype close = name.indexOf(QLatin1Char(']'), start + 1);
        if (close >= 0) {
            i = skip_spaces(name, close + 1);
            if (i < name.size() && name[i] == QLatin1Char('-')) ++i;
            return skip_spaces(name, i);
        }
    }
    return 0;
}

std::pair<QString, QString> from_filename(const QString& path) {
    const QString stem = library::split_name(path).stem;
    const QString name = textutil::fix_visual(strip_spaces(stem.mid(_junk_prefix(stem))));
    // Only the first separator splits: "A - B - C" gives artist "A" and title "B - C". A hyphen
    // without blanks around it does not split.
    const qsizetype dash = name.indexOf(QStringLiteral(" - "));
    if (dash < 0) return {QString(), name};
    return {strip_spaces(name.left(dash)), strip_spaces(name.mid(dash + 3))};
}

QString _ref(const QString& path) {
    const QString stem = library::split_name(path).stem;
    return textutil::fix_visual(stem.mid(_junk_prefix(stem)));
}

TagMap _read(const QString& path, const QString& ext) {
    const library::TagRecord rec = library::read_tags(path);
    TagMap tags{rec.title.value_or(QString()), rec.artist.value_or(QString()), rec.album.value_or(QString())};
    const QString type = ext.isEmpty() ? io::ext_of(path) : ext;
    const bool wav = type == QLatin1String(".wav") || type == QLatin1String(".wave");
    // The INFO list is read only when a tag is missing, and each field is filled on its own, so it
    // never replaces a tag already found.
    if (wav && (tags.title.isEmpty() || tags.artist.isEmpty() || tags.album.isEmpty())) {
        const TagMap info = read_riff_info(path);
        if (tags.title.isEmpty()) tags.title = info.title;
        if (tags.artist.isEmpty()) tags.artist = info.artist;
        if (tags.album.isEmpty()) tags.album = info.album;
    }
    return tags;
}

bool needs_question(const QString& path) {
    if (textutil::has_hebrew(base_name(path))) return true;
    const TagMap tags = _read(path);
    return textutil::has_hebrew(tags.title) || textutil::has_hebrew(tags.artist) || textutil::has_hebrew(tags.album);
}

std::optional<TagForm> state(const QString& path) {
    // A registered song is answered without reading its tags.
    if (was_reversed(path)) return TagForm::Reversed;
    const TagMap tags = _read(path);
    QStringList hebrew;
    for (const QString* v : {&tags.title, &tags.artist, &tags.album})
        if (textutil::has_hebrew(*v)) hebrew << *v;
    if (hebrew.isEmpty()) {
        if (textutil::has_hebrew(base_name(path))) return TagForm::Normal;
        return std::nullopt;
    }
    // A tag stands in the Traktor form when converting it again changes nothing. One Hebrew tag
    // that would change makes the whole song Normal, even if the others are already converted;
    // tags without Hebrew have no say.
    const QString ref = _ref(path);
    for (const QString& v : hebrew)
        if (to_traktor(v, ref) != v) return TagForm::Normal;
    return TagForm::Reversed;
}

}  // namespace quarlo::hebtag
