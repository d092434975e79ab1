// Direction marks for right-to-left lines: where the islands of left-to-right text begin and end.
#include "text/bidi.h"

#include "text/chars.h"

#include <QChar>
#include <utility>
#include <vector>

namespace quarlo::bidi {

namespace {

using chars::code_point_at;

bool is_arrow(char32_t c) { return c >= 0x2190 && c <= 0x2193; }
bool is_sep(char32_t c) { return c == u'/' || c == u'\\'; }
// A slash with a blank on each side is the line's own "or" between words ("Windows / Mac",
// "Rekordbox / Serato"), not a separator of a path.
bool is_spaced(QStringView s, qsizetype i) {
    return i > 0 && i + 1 < s.size() && s[i - 1] == u' ' && s[i + 1] == u' ';
}
bool is_path_sep(QStringView s, qsizetype i) { return is_sep(s[i].unicode()) && !is_spaced(s, i); }
bool is_opener(char32_t c) { return c == u'(' || c == u'[' || c == u'{'; }
bool is_closer(char32_t c) { return c == u')' || c == u']' || c == u'}'; }
bool is_isolate_start(char32_t c) { return c == LRI || c == RLI || c == FSI; }
bool is_mark(char32_t c) {
    return c == LRM || c == RLM || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool is_strong_ltr(char32_t c) { return QChar::direction(c) == QChar::DirL; }
bool is_rtl_letter(char32_t c) {
    const auto d = QChar::direction(c);
    return d == QChar::DirR || d == QChar::DirAL;
}
bool is_number(char32_t c) {
    const auto d = QChar::direction(c);
    return d == QChar::DirEN || d == QChar::DirAN;
}

// Characters that belong to an island and may end it. An arrow does only as the key of a
// combination ("Shift+↑"); between words it is the Hebrew line's own "then" ("Create ← Save").
bool is_core(char32_t c) {
    if (is_strong_ltr(c) || is_number(c) || is_sep(c)) return true;
    const auto d = QChar::direction(c);
    return d == QChar::DirET || d == QChar::DirNSM;
}

// Characters that an island spans when more of it follows: blanks and ASCII punctuation, the
// separators of numbers. Emoji, the middle dot, dashes and other symbols end it, since they
// stand between the parts of a Hebrew line.
bool is_joiner(char32_t c) {
    if (c == u' ' || c == 0xA0) return true;
    if (c < 0x80) return c > 0x20 && c < 0x7F && !chars::is_ascii_alnum(c);
    const auto d = QChar::direction(c);
    return d == QChar::DirES || d == QChar::DirCS;
}

// Within a path, a Hebrew folder or file name belongs to the island when a separator or a file
// extension comes later in the same stretch of the line (of rich text: before the next tag).
bool path_goes_on(QStringView s, qsizetype i, bool html) {
    for (qsizetype k = i; k < s.size(); ++k) {
        const char16_t c = s[k].unicode();
        if (is_path_sep(s, k)) return true;
        if (c == u'\n' || is_mark(c) || c == 0xB7 || c == 0x2014 || c == 0x2013 || c == u'"' || c == 0xAB ||
            c == 0xBB || (html && c == u'<'))
            return false;
        if (c == u'.' && k + 1 < s.size() && chars::is_ascii_alnum(s[k + 1].unicode())) {
            qsizetype e = k + 1;
            while (e < s.size() && chars::is_ascii_alnum(s[e].unicode())) ++e;
            if (e - k - 1 <= 4 && (e == s.size() || !QChar(s[e]).isLetterOrNumber())) return true;
        }
    }
    return false;
}

// Length of a character reference ("&amp;", "&#x2066;") at i of rich text, or 0.
qsizetype reference_at(QStringView s, qsizetype i) {
    if (s[i] != u'&') return 0;
    for (qsizetype k = i + 1; k < s.size() && k - i <= 10; ++k) {
        const QChar c = s[k];
        if (c == u';') return k > i + 1 ? k - i + 1 : 0;
        if (!(c.isLetterOrNumber() || c == u'#')) return 0;
    }
    return 0;
}

// True when an island may begin at i.
bool starts_island(QStringView s, qsizetype i, char32_t c, bool html) {
    if (is_strong_ltr(c) || is_number(c)) return true;
    const char32_t next = i + 1 < s.size() ? code_point_at(s, i + 1) : 0;
    if (is_sep(c) || c == u'~') {
        // A path begins a word: the slash of "כן/לא" is not one.
        const char32_t before = chars::code_point_before(s, i);
        if (before && (QChar::isLetterOrNumber(before) || is_sep(before))) return false;
        return next && (is_core(next) || next == u'.' || (is_rtl_letter(next) && path_goes_on(s, i + 1, html)));
    }
    return c == u'&' && next && is_strong_ltr(next);  // a menu mnemonic before a Latin word
}

struct Island {
    qsizetype end;
    bool isolate;
};

Island scan_island(QStringView s, qsizetype i, bool html) {
    qsizetype j = i;
    qsizetype end = i;
    bool strong = false;
    bool path = false;
    int open = 0;
    int open_at_end = 0;
    // The brackets still open, each with where the island ended before it.
    std::vector<std::pair<qsizetype, qsizetype>> opened;
    while (j < s.size()) {
        int units = 1;
        const char32_t c = code_point_at(s, j, &units);
        if (c == u'\n' || is_mark(c)) break;
        if (html) {
            if (c == u'<') break;
            if (const qsizetype r = reference_at(s, j)) {
                j += r;  // spanned like punctuation
                continue;
            }
        }
        if (is_path_sep(s, j)) path = true;
        if (is_opener(c)) {
            ++open;
            opened.emplace_back(j, end);
        }
        if (is_closer(c)) {
            // A bracket opened before the island closes outside it, on the Hebrew side with its
            // partner: "(צריך Premium). DJ" keeps "Premium" and "DJ" apart and the pair whole.
            if (open == 0) break;
            --open;
            if (!opened.empty()) opened.pop_back();
        }
        const bool key_arrow = is_arrow(c) && chars::code_point_before(s, j) == u'+';
        const bool core = is_core(c) || key_arrow || (j == i && c == u'&') ||
                          (path && is_rtl_letter(c) && path_goes_on(s, j, html)) ||
                          (path && QChar::direction(c) == QChar::DirNSM);
        if (core) {
            strong = strong || is_strong_ltr(c) || key_arrow;
            end = j + units;
            open_at_end = open;
        } else if (!is_joiner(c) && !(c == u'~' && j == i)) {
            break;
        }
        j += units;
    }
    // A closing bracket right after the island belongs to it when it closes one opened inside.
    while (open_at_end > 0 && end < s.size() && is_closer(s[end].unicode())) {
        ++end;
        --open_at_end;
        if (!opened.empty()) opened.pop_back();
    }
    // A bracket whose partner lies beyond the island stays outside it, on the Hebrew side, so the
    // pair shows as one: "(Preferences ← Edit ← Browse)" would otherwise put "(" inside the first
    // island and ")" outside the last, and both would face the same way.
    for (const auto& [at, before] : opened) {
        if (at < end && before > i) {
            end = before;
            break;
        }
    }
    return {end, strong || path};
}

// The island's text; a separator that follows a Hebrew folder name gets a left-to-right mark
// after it, or two Hebrew folders side by side would show in swapped order.
void append_island(QString& out, QStringView body) {
    for (qsizetype k = 0; k < body.size(); ++k) {
        out += body[k];
        if (is_sep(body[k].unicode()) && is_rtl_letter(chars::code_point_before(body, k))) out += QChar(LRM);
    }
}

// A list number at the start of a line ("3. ", "12) "): read on the Hebrew side, never joined to
// the Latin words after it.
qsizetype list_number(QStringView s, qsizetype i) {
    qsizetype k = i;
    while (k < s.size() && s[k] == u' ') ++k;
    const qsizetype digits = k;
    while (k < s.size() && k - digits < 4 && chars::is_digit(s[k].unicode())) ++k;
    if (k == digits || k - digits > 3 || k >= s.size() || (s[k] != u'.' && s[k] != u')')) return 0;
    ++k;
    if (k < s.size() && s[k] != u' ' && s[k] != u'\t') return 0;
    return k - i;
}

// The islands of one line (or one text run of rich text) isolated; the text between them as it
// stands.
QString isolate_runs(QStringView s, bool html) {
    QString out;
    out.reserve(s.size() + 8);
    qsizetype i = 0;
    if (!html) {
        const qsizetype n = list_number(s, 0);
        out += s.left(n);
        i = n;
    }
    while (i < s.size()) {
        int units = 1;
        const char32_t c = code_point_at(s, i, &units);
        if (html && c == u'<') {
            const qsizetype close = s.indexOf(u'>', i);
            const qsizetype e = close < 0 ? s.size() : close + 1;
            out += s.mid(i, e - i);
            i = e;
            continue;
        }
        if (html && c == u'&') {
            if (const qsizetype r = reference_at(s, i)) {
                out += s.mid(i, r);
                i += r;
                continue;
            }
        }
        if (is_isolate_start(c)) {
            // Kept whole: someone already said where this island ends.
            qsizetype k = i + 1;
            int depth = 1;
            while (k < s.size() && depth > 0) {
                const char16_t d = s[k].unicode();
                if (is_isolate_start(d)) ++depth;
                if (d == PDI) --depth;
                ++k;
            }
            out += s.mid(i, k - i);
            i = k;
            continue;
        }
        if (starts_island(s, i, c, html)) {
            const Island island = scan_island(s, i, html);
            if (island.end > i) {
                const QStringView body = s.mid(i, island.end - i);
                if (island.isolate) {
                    out += QChar(LRI);
                    append_island(out, body);
                    out += QChar(PDI);
                } else {
                    out += body;
                }
                i = island.end;
                continue;
            }
        }
        out += s.mid(i, units);
        i += units;
    }
    return out;
}

// True when the line needs no mark before it: it begins with a Hebrew letter or a mark, or it has
// no letter, digit or island that directions could move. A line that begins with a symbol, a
// digit or Latin text gets U+200F, so that even where the direction is taken from the text
// (a notice drawn by the desktop) the line is read right to left.
bool leads_rtl(QStringView s, bool html) {
    bool first = true;
    for (qsizetype i = 0; i < s.size();) {
        int units = 1;
        const char32_t c = code_point_at(s, i, &units);
        if (html && c == u'<') {
            const qsizetype close = s.indexOf(u'>', i);
            i = close < 0 ? s.size() : close + 1;
            continue;
        }
        i += units;
        if (first) {
            if (c == RLM || is_rtl_letter(c)) return true;
            if (c == LRM || c == 0x202A || c == 0x202D) return true;  // the caller wants this line left to right
            first = false;
        }
        if (is_isolate_start(c) || is_strong_ltr(c) || is_rtl_letter(c) || is_number(c)) return false;
    }
    return true;
}

QString shape_line(QStringView line) {
    QString body = isolate_runs(line, false);
    if (!leads_rtl(body, false)) body.prepend(QChar(RLM));
    return body;
}

}  // namespace

QString ltr(const QString& text) {
    if (text.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + 4);
    out += QChar(LRI);
    append_island(out, text);
    out += QChar(PDI);
    return out;
}

QString rtl(const QString& text) {
    if (text.isEmpty()) return text;
    QString out;
    out.reserve(text.size() + 8);
    qsizetype start = 0;
    while (true) {
        const qsizetype nl = text.indexOf(u'\n', start);
        const QStringView line = QStringView(text).mid(start, nl < 0 ? text.size() - start : nl - start);
        out += shape_line(line);
        if (nl < 0) break;
        out += u'\n';
        start = nl + 1;
    }
    return out;
}

QString rtl_html(const QString& html) {
    if (html.isEmpty()) return html;
    QString body = isolate_runs(html, true);
    if (leads_rtl(body, true)) return body;
    // The mark goes before the first character of text, after the opening tags.
    qsizetype i = 0;
    while (i < body.size() && body[i] == u'<') {
        const qsizetype close = body.indexOf(u'>', i);
        if (close < 0) break;
        i = close + 1;
    }
    body.insert(i, QChar(RLM));
    return body;
}

bool is_shaped(const QString& text) { return rtl(text) == text; }

QString strip(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == LRM || u == RLM || (u >= LRI && u <= PDI)) continue;
        out += c;
    }
    return out;
}

}  // namespace quarlo::bidi
