#include "online/names.h"

#include "online/text_scan.h"
#include "text/chars.h"
#include "text/textutil.h"
#include "util/codepoints.h"

namespace quarlo::world {
namespace {

const QString SEP = QStringLiteral(" - ");

bool is_opening(QChar c) { return c == u'(' || c == u'[' || c == u'{'; }
bool is_closing(QChar c) { return c == u')' || c == u']' || c == u'}'; }

// Case-blind match of the ASCII word `word` at code unit i of s (every character of the words
// matched here lies in the Basic Multilingual Plane).
bool ci_at(const QString& s, qsizetype i, const char* word) {
    for (; *word; ++word, ++i)
        if (i >= s.size() || !chars::ci_is(s[i].unicode(), *word)) return false;
    return true;
}

bool word_before(const QString& s, qsizetype i) { return i > 0 && chars::is_word(chars::code_point_before(s, i)); }
bool word_at(const QString& s, qsizetype i) { return i < s.size() && chars::is_word(chars::code_point_at(s, i)); }

// Where a credit's first artist ends: the first separator, or none.
qsizetype first_separator(const QString& a) {
    for (qsizetype i = 0; i < a.size(); ++i) {
        const QChar c = a[i];
        if (c == u'&' || c == u',') return i;
        if (word_before(a, i)) continue;
        if (ci_at(a, i, "feat") || ci_at(a, i, "ft") || ci_at(a, i, "vs")) return i;
        if (ci_at(a, i, "x") && !word_at(a, i + 1)) return i;
        if (ci_at(a, i, "and") && !word_at(a, i + 3)) return i;
    }
    return -1;
}

}  // namespace

QString core_title(const QString& title) {
    // A part runs from an opening bracket to the first closing one on the same line; an opening
    // bracket without one stays as it is.
    QString out;
    out.reserve(title.size());
    for (qsizetype i = 0; i < title.size(); ++i) {
        if (is_opening(title[i])) {
            qsizetype j = i + 1;
            while (j < title.size() && title[j] != u'\n' && !is_closing(title[j])) ++j;
            if (j < title.size() && is_closing(title[j])) {
                out += QLatin1Char(' ');
                i = j;
                continue;
            }
        }
        out += title[i];
    }
    return scan::strip_chars(scan::collapse_spaces(out), u" -");
}

QString main_artist(const QString& artist) {
    const qsizetype at = first_separator(artist);
    return chars::trimmed(at < 0 ? artist : artist.left(at));
}

QStringList _words(const QString& text) {
    QStringList out;
    for (const QString& w : scan::split_spaces(textutil::normalize(text)))
        if (cp::length(w) > 1) out << w;
    return out;
}

std::pair<QString, QString> split_song(const Track& track) {
    QString artist = textutil::fix_visual(track.artist);
    QString title = textutil::fix_visual(track.title);

    QString unglued;
    qsizetype from = 0;
    while (const auto span = library::glued_span(title, from)) {
        unglued += QStringView(title).mid(from, span->first - from);
        unglued += QLatin1Char(' ');
        from = span->first + span->second;
    }
    unglued += QStringView(title).mid(from);
    unglued = scan::strip_chars(scan::collapse_spaces(unglued), u" -");

    auto split = [&](const QString& s) {
        const qsizetype at = s.indexOf(SEP);
        artist = s.left(at);
        title = s.mid(at + SEP.size());
    };
    const QString& display = track.display;
    if (track.junk_tags.value_or(false) && display.contains(SEP)) {
        split(display);
    } else if (artist.isEmpty() && unglued != title && unglued.contains(SEP)) {
        split(unglued);
    } else if (artist.isEmpty() && title.contains(SEP)) {
        const QString fname = textutil::fix_visual(track.filename());
        split(fname.contains(SEP) ? fname : QString(title));
    } else if (title.isEmpty()) {
        if (display.contains(SEP))
            split(display);
        else
            title = display;
    }
    return {chars::trimmed(artist), chars::trimmed(title)};
}

}  // namespace quarlo::world
