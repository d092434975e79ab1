#include "online/wiki_tracklist.h"

#include "text/chars.h"

#include <QStringList>
#include <QStringView>

// The page's markup is read with small scanners that follow the wiki's own list and cue forms:
// a list marker ("#", "*", "12.", or a bracketed cue) starts a track line, cues and the record
// label in its last bracket go, and what is left must read "Artist - Title".

namespace quarlo::world {
namespace {

const QStringList GAP = {QStringLiteral(".."), QStringLiteral("-"), QStringLiteral("..."), QStringLiteral("…"),
                         QStringLiteral("?")};
const QString TRIPLE = QStringLiteral("'''");

bool space_at(QStringView s, qsizetype i) { return i < s.size() && chars::is_space(s[i].unicode()); }

qsizetype skip_spaces(QStringView s, qsizetype i) {
    while (space_at(s, i)) ++i;
    return i;
}

// Decimal digits (any script, code points) from i; their count and the index after them.
std::pair<int, qsizetype> digits_at(QStringView s, qsizetype i) {
    int count = 0;
    while (i < s.size()) {
        int units = 1;
        if (!chars::is_digit(chars::code_point_at(s, i, &units))) break;
        i += units;
        ++count;
    }
    return {count, i};
}

bool ci_word_at(QStringView s, qsizetype i, const char* word) {
    for (; *word; ++word, ++i)
        if (i >= s.size() || !chars::ci_is(s[i].unicode(), *word)) return false;
    return true;
}

// The text under the first "== Tracklist ==" heading up to the next second-level heading, or the
// whole text when there is no such heading.
QStringView tracklist_section(QStringView t) {
    const qsizetype n = t.size();
    for (qsizetype p = 0; p + 1 < n; ++p) {
        if (t[p] != u'=' || t[p + 1] != u'=') continue;
        qsizetype q = skip_spaces(t, p + 2);
        if (!ci_word_at(t, q, "tracklist")) continue;
        q = skip_spaces(t, q + 9);
        if (q + 1 >= n || t[q] != u'=' || t[q + 1] != u'=') continue;
        const qsizetype start = q + 2;
        for (qsizetype e = start; e + 3 < n; ++e)
            if (t[e] == u'\n' && t[e + 1] == u'=' && t[e + 2] == u'=' && t[e + 3] != u'=') return t.mid(start, e - start);
        return t.mid(start);
    }
    return t;
}

bool line_break(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x1C || c == 0x1D || c == 0x1E || c == 0x85 ||
           c == 0x2028 || c == 0x2029;
}

std::vector<QStringView> split_lines(QStringView t) {
    std::vector<QStringView> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < t.size(); ++i) {
        if (!line_break(t[i].unicode())) continue;
        lines.push_back(t.mid(start, i - start));
        if (t[i] == u'\r' && i + 1 < t.size() && t[i + 1] == u'\n') ++i;
        start = i + 1;
    }
    if (start < t.size()) lines.push_back(t.mid(start));
    return lines;
}

// The track text after a line's list marker or cue, or none when the line has no marker.
std::optional<QString> after_marker(const QString& s) {
    const qsizetype n = s.size();
    qsizetype rest = -1;
    const QChar first = s[0];
    if (first == u'[') {
        const qsizetype close = s.indexOf(u']', 1);
        if (close < 0) return std::nullopt;
        rest = close + 1;
    } else if (first == u'#' || first == u'*') {
        qsizetype k = 0;
        while (k < n && s[k] == first) ++k;
        // A line of markers alone still gives the last one as its text.
        if (skip_spaces(s, k) >= n) return k >= 2 ? std::optional<QString>(QString(first)) : std::nullopt;
        rest = k;
    } else {
        const auto [count, end] = digits_at(s, 0);
        if (count == 0 || end >= n || s[end] != u'.') return std::nullopt;
        rest = end + 1;
    }
    const qsizetype from = skip_spaces(s, rest);
    if (from >= n) return std::nullopt;
    return chars::trimmed(s.mid(from));
}

// Cues in a row at the start: bracketed parts and times such as "1:23", "12.34" or "1:02:03".
QString without_cues(const QString& s) {
    qsizetype p = 0;
    for (;;) {
        if (p < s.size() && s[p] == u'[') {
            const qsizetype close = s.indexOf(u']', p + 1);
            if (close < 0) break;
            p = skip_spaces(s, close + 1);
            continue;
        }
        const auto [count, end] = digits_at(s, p);
        if (count < 1 || count > 3 || end >= s.size() || (s[end] != u':' && s[end] != u'.')) break;
        // Minutes:seconds, and hours:minutes:seconds in long mixes: each further ":12" belongs to
        // the same cue, or the track would begin with ":03".
        qsizetype q = end;
        int parts = 0;
        while (q < s.size() && (s[q] == u':' || s[q] == u'.')) {
            const auto [two, after] = digits_at(s, q + 1);
            if (two < 2) break;
            // Exactly two digits belong to the time; a third one stays with the text.
            q += 1;
            for (int d = 0; d < 2; ++d) {
                int units = 1;
                chars::code_point_at(s, q, &units);
                q += units;
            }
            ++parts;
        }
        if (parts == 0) break;
        p = skip_spaces(s, q);
    }
    return chars::trimmed(s.mid(p));
}

// Bold wiki labels that end with a colon ("'''Part 2:'''"), with the white space after them.
QString without_bold_labels(const QString& s) {
    QString out;
    qsizetype last = 0;
    qsizetype i = 0;
    while (i + 3 <= s.size()) {
        if (QStringView(s).mid(i, 3) == TRIPLE) {
            const qsizetype q = s.indexOf(u'\'', i + 3);
            if (q >= 0 && QStringView(s).mid(q, 3) == TRIPLE) {
                const QStringView inner = QStringView(s).mid(i + 3, q - i - 3);
                qsizetype e = inner.size();
                while (e > 0 && chars::is_space(inner[e - 1].unicode())) --e;
                if (e > 0 && inner[e - 1] == u':') {
                    out += QStringView(s).mid(last, i - last);
                    i = skip_spaces(s, q + 3);
                    last = i;
                    continue;
                }
            }
        }
        ++i;
    }
    out += QStringView(s).mid(last);
    return out;
}

// The text without its last bracketed part when that part ends it (the record label).
QString without_label(const QString& s) {
    qsizetype end = s.size();
    while (end > 0 && chars::is_space(s[end - 1].unicode())) --end;
    if (end == 0 || s[end - 1] != u']') return s;
    const qsizetype close = end - 1;
    const qsizetype prev_close = close > 0 ? s.lastIndexOf(u']', close - 1) : -1;
    const qsizetype open = s.indexOf(u'[', prev_close + 1);
    if (open < 0 || open >= close) return s;
    qsizetype p = open;
    while (p > 0 && chars::is_space(s[p - 1].unicode())) --p;
    return chars::trimmed(s.left(p));
}

}  // namespace

Tracklist parse_tracklist(const QString& wikitext) {
    Tracklist out;
    for (const QStringView line : split_lines(tracklist_section(wikitext))) {
        const QString s = chars::trimmed(line.toString());
        if (s.isEmpty()) continue;
        const QChar first = s[0];
        if (first == u'<' || first == u'{' || first == u'|' || first == u'=') continue;
        if (GAP.contains(s)) {
            out.emplace_back(std::nullopt);
            continue;
        }
        const std::optional<QString> text = after_marker(s);
        if (!text) continue;
        QString t = without_cues(*text);
        if (t.startsWith(u'+')) continue;
        t = without_bold_labels(t);
        t.replace(TRIPLE, QString());
        t = without_label(t);
        if (t.isEmpty() || GAP.contains(t) || !t.contains(QStringLiteral(" - ")))
            out.emplace_back(std::nullopt);
        else
            out.emplace_back(std::move(t));
    }
    return out;
}

}  // namespace quarlo::world
