// Direction evidence of Hebrew words and the display repair of Hebrew stored backwards.
#include "text/hebrew.h"

#include <QVarLengthArray>

#include <algorithm>

namespace quarlo::textutil {

namespace detail {

namespace {

// Common words of song names, each in normal order with its final letters in place. A word
// read as written is normal evidence; read reversed (three letters or more) backwards evidence.
constexpr const char16_t* COMMON_WORDS[] = {
    u"אבא", u"אביב", u"אהבה", u"אוהב", u"אוהבת", u"אותה", u"אותי", u"אותך", u"אין", u"איתי",
    u"איתך", u"אל", u"אלוהים", u"אם", u"אמא", u"אנוכי", u"אני", u"אקוסטי", u"את", u"אתה",
    u"באה", u"בוא", u"בית", u"בלב", u"בלעדייך", u"גם", u"גרסה", u"גרסת", u"די", u"דיגיי",
    u"הגירסה", u"הגרסה", u"הוא", u"הולך", u"הופעה", u"היא", u"היום", u"הלילה", u"הקליפ", u"הרמיקס",
    u"הרשמי", u"הרשמית", u"השמחה", u"זה", u"זו", u"חביבי", u"חדש", u"חדשה", u"חי", u"חיים",
    u"חנוכה", u"חתונה", u"טוב", u"טובה", u"יא", u"יודע", u"יודעת", u"יום", u"ילדה", u"ים",
    u"יפה", u"ירושלים", u"יש", u"ישראל", u"כי", u"כל", u"כמו", u"לא", u"לב", u"לבד",
    u"לחתונה", u"לי", u"לייב", u"לילה", u"לך", u"מאמי", u"מאשאפ", u"מה", u"מחרוזת", u"מיקס",
    u"מלך", u"מלכה", u"נשמה", u"סט", u"עברי", u"עוד", u"עולם", u"על", u"עם", u"פורים",
    u"פיוט", u"קאבר", u"קליפ", u"רוצה", u"רמיקס", u"רק", u"רשמי", u"רשמית", u"שבת", u"שיר",
    u"שירים", u"של", u"שלה", u"שלו", u"שלום", u"שלי", u"שלך", u"שלנו", u"שמחה", u"שמש",
    u"תל", u"תן", u"תני",
};

// The first call fills the set, and a function-local static is initialised once even when several
// threads arrive together. Words go in through word_code, so a lookup has to use the same coding,
// or reversed_word_code for the other direction.
const CodeCounts& common_words() {
    static const CodeCounts words = [] {
        CodeCounts set;
        for (const char16_t* w : COMMON_WORDS) set.add(word_code(QStringView(w)));
        return set;
    }();
    return words;
}

// The five letters that take a special shape at the end of a word. One at the start of a word
// hints at reversed text, one at the end at normal order.
constexpr bool is_final_letter(char16_t c) {
    return c == u'ך' || c == u'ם' || c == u'ן' || c == u'ף' || c == u'ץ';
}
constexpr bool is_nonfinal_kmnpz(char16_t c) {
    return c == u'כ' || c == u'מ' || c == u'נ' || c == u'פ' || c == u'צ';
}

constexpr bool is_bidi_char(char16_t c) {
    return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}
constexpr bool is_niqqud(char16_t c) { return c >= 0x0591 && c <= 0x05C7; }

// The bounds test comes before each read, so a text that ends in the middle of the pattern is a
// mismatch. The pattern has to be in lower case.
bool ci_text(QStringView s, qsizetype at, const char* lower) {
    for (qsizetype k = 0; lower[k]; ++k) {
        if (at + k >= s.size() || !chars::ci_is(s[at + k].unicode(), lower[k])) return false;
    }
    return true;
}

// The length of an HTML reference to a direction mark starting at s[i] ("&lrm;", "&rlm;",
// "&#x202a;" .. "&#x202e;", "&#x2066;" .. "&#x2069;", any case), or 0.
qsizetype bidi_reference_at(QStringView s, qsizetype i) {
    if (s[i] != u'&') return 0;
    if (ci_text(s, i + 1, "lrm;") || ci_text(s, i + 1, "rlm;")) return 5;
    // The pattern covers s[i + 1] to s[i + 4], two digits follow at i + 5 and i + 6, and the
    // semicolon sits at i + 7. That last index has to exist before the reads below, and it makes
    // the whole reference 8 units long.
    if (!ci_text(s, i + 1, "#x20") || i + 7 >= s.size()) return 0;
    const char16_t a = s[i + 5].unicode();
    const char16_t b = s[i + 6].unicode();
    if (s[i + 7] != u';') return 0;
    const bool hex_2a_2e = a == u'2' && (chars::ci_is(b, 'a') || chars::ci_is(b, 'b') || chars::ci_is(b, 'c') ||
                                         chars::ci_is(b, 'd') || chars::ci_is(b, 'e'));
    const bool hex_66_69 = a == u'6' && b >= u'6' && b <= u'9';
    return hex_2a_2e || hex_66_69 ? 8 : 0;
}

// The separator of name parts starting at s[i]: its end, or -1 when none starts there.
// A hyphen with white space on at least one side, a vertical bar, a bracket (each with the
// white space around it), "_-_" or "__". "ws_end" is where white space from i ends.
qsizetype separator_end(QStringView s, qsizetype i, qsizetype ws_end) {
    // In "A - B" with i = 1 and ws_end = 2, the hyphen is at 2 and the result is 4, the start of
    // "B". In "A-B" the hyphen has no white space on either side, so the result is -1 and the name
    // stays in one part.
    const qsizetype n = s.size();
    auto skip_ws = [&](qsizetype k) {
        while (k < n && chars::is_space(s[k].unicode())) ++k;
        return k;
    };
    const qsizetype q = ws_end;
    if (q < n) {
        const char16_t c = s[q].unicode();
        if (c == u'-') {
            const qsizetype after = skip_ws(q + 1);
            if (q > i || after > q + 1) return after;  // white space before or after the hyphen
        } else if (c == u'|' || c == u'(' || c == u')' || c == u'[' || c == u']' || c == u'{' || c == u'}') {
            return skip_ws(q + 1);
        }
    }
    // The underscore forms count only when no white space precedes them, hence q == i.
    if (q == i && i + 1 < n && s[i] == u'_') {
        if (s[i + 1] == u'_') return i + 2;
        if (s[i + 1] == u'-' && i + 2 < n && s[i + 2] == u'_') return i + 3;
    }
    return -1;
}

// Only white space and these marks can begin a separator of name parts.
constexpr bool may_start_separator(char16_t c) {
    switch (c) {
    case u'-': case u'|': case u'(': case u')': case u'[': case u']': case u'{': case u'}': case u'_':
        return true;
    default:
        return chars::is_space(c);
    }
}

constexpr bool in_latin_run(char16_t c) {
    return chars::is_ascii_alnum(c) || c == u' ' || c == u'.' || c == u',' || c == u'\'' || c == u'&' ||
           c == u'_' || c == u'-';
}

// Reversed text needs its brackets exchanged, or a pair that enclosed a word would come out facing
// away from it.
constexpr char16_t mirror(char16_t c) {
    switch (c) {
    case u'(': return u')';
    case u')': return u'(';
    case u'[': return u']';
    case u']': return u'[';
    case u'{': return u'}';
    case u'}': return u'{';
    case u'<': return u'>';
    case u'>': return u'<';
    default: return c;
    }
}

}  // namespace

// Adds up spelling evidence word by word. שלום gives normal 3: 2 as a common word and 1 for its
// closing ם. The same word stored backwards gives backwards 3, by the same two tests read the
// other way.
Evidence base_score(QStringView text) {
    Evidence e;
    const CodeCounts& common = common_words();
    for_each_hebrew_word(text, [&](QStringView w) {
        // Every common word is short enough to have a code; a longer word has none.
        if (common.get(word_code(w)) != 0) {
            e.normal += 2;
        } else if (w.size() >= 3 && common.get(reversed_word_code(w)) != 0) {
            // Two-letter words are left out because a reversal can be a word of its own: אל and לא
            // are both in the list. A listed word that reads the same both ways, such as שמש, has
            // already counted as normal above.
            e.backwards += 2;
        }
        const char16_t first = w.front().unicode();
        const char16_t last = w.back().unicode();
        // The four tests are independent. In a one-letter word first and last are the same letter,
        // so a כ or a ם standing alone adds 1 to each side and decides nothing.
        if (is_final_letter(first)) e.backwards += 1;
        if (is_nonfinal_kmnpz(last)) e.backwards += 1;
        if (is_final_letter(last)) e.normal += 1;
        if (is_nonfinal_kmnpz(first)) e.normal += 1;
    });
    return e;
}

void add_vocab_votes(QStringView text, const WordVotes& vocab, Evidence& e) {
    for_each_hebrew_word(text, [&](QStringView w) {
        if (w.size() < 3) return;
        if (std::equal(w.begin(), w.end(), w.rbegin())) return;  // reads the same both ways
        const int a = vocab.get(w);
        const int z = vocab.get_reversed(w);
        // A word learned in both directions gives no vote, however uneven the counts. Past this
        // line at least one count is 0, so the comparisons below only ask which one is not.
        if (a != 0 && z != 0) return;
        if (a > z) {
            // Three or more votes weigh as much as a common word, fewer weigh half: a = 2 adds 1
            // and a = 3 adds 2.
            e.normal += a >= 3 ? 2 : 1;
        } else if (z > a) {
            e.backwards += z >= 3 ? 2 : 1;
        }
    });
}

// A null or empty vocabulary leaves spelling evidence alone.
Evidence score_with(QStringView text, const WordVotes* vocab) {
    Evidence e = base_score(text);
    if (vocab && !vocab->empty()) add_vocab_votes(text, *vocab, e);
    return e;
}

QString strip_marks(const QString& text) {
    const qsizetype n = text.size();
    qsizetype i = 0;
    // Most names hold no mark at all: hand them back without a copy.
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (is_bidi_char(c) || is_niqqud(c) || (c == u'&' && bidi_reference_at(text, i) > 0)) break;
        ++i;
    }
    if (i == n) return text;
    QString out;
    out.reserve(n);
    out.append(QStringView(text).left(i));
    while (i < n) {
        const char16_t c = text[i].unicode();
        if (is_bidi_char(c) || is_niqqud(c)) {
            ++i;
            continue;
        }
        // An ampersand that starts no direction reference falls through and is kept as ordinary
        // text.
        if (c == u'&') {
            if (const qsizetype len = bidi_reference_at(text, i)) {
                i += len;
                continue;
            }
        }
        out.append(QChar(c));
        ++i;
    }
    return out;
}

// Marks go first, so that blanks standing behind a mark at either end are at the edge when the
// trimming runs.
QString clean(const QString& text) { return chars::trimmed(strip_marks(text)); }

// There is one more part than there are separators, and parts may be empty: "A - B (C)" gives "A",
// "B", "C" and "" with " - ", " (" and ")" between them. The pieces are views into s, so its text
// has to outlive them.
Pieces split_segments(QStringView s) {
    Pieces p;
    const qsizetype n = s.size();
    qsizetype part_start = 0;
    qsizetype i = 0;
    while (i < n) {
        const char16_t c = s[i].unicode();
        if (!may_start_separator(c)) {
            ++i;
            continue;
        }
        qsizetype q = i;
        while (q < n && chars::is_space(s[q].unicode())) ++q;
        const qsizetype end = separator_end(s, i, q);
        if (end >= 0) {
            p.parts.push_back(s.mid(part_start, i - part_start));
            p.seps.push_back(s.mid(i, end - i));
            part_start = i = end;
        } else if (q > i) {
            // No separator starts anywhere in this stretch of white space: each start inside
            // it reaches the same character after it.
            i = q;
        } else {
            // A mark that separates nothing here, such as the hyphen in "A-B", stays inside the
            // current part.
            ++i;
        }
    }
    p.parts.push_back(s.mid(part_start));
    return p;
}

// Works in three passes: reverse everything with brackets mirrored, mend surrogate pairs, then
// turn Latin and digit runs back. "םולש 2024" first becomes "4202 שלום", and the last pass makes
// it "2024 שלום".
QString reverse_stretch(QStringView text) {
    const qsizetype n = text.size();
    QString out(n, Qt::Uninitialized);
    char16_t* o = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < n; ++i) o[i] = mirror(text[n - 1 - i].unicode());
    // Reversing units turned every surrogate pair around; put the pairs back in order.
    for (qsizetype i = 0; i + 1 < n; ++i) {
        if (QChar::isLowSurrogate(o[i]) && QChar::isHighSurrogate(o[i + 1])) {
            std::swap(o[i], o[i + 1]);
            ++i;
        }
    }
    qsizetype i = 0;
    while (i < n) {
        if (!chars::is_ascii_alnum(o[i])) {
            ++i;
            continue;
        }
        qsizetype last = i;
        // The run may cross blanks and light punctuation, so several Latin words turn back
        // together and keep their order. It ends at its last letter or digit, which leaves
        // trailing blanks and marks where they are.
        for (qsizetype k = i + 1; k < n && in_latin_run(o[k]); ++k) {
            if (chars::is_ascii_alnum(o[k])) last = k;
        }
        std::reverse(o + i, o + last + 1);
        i = last + 1;
    }
    return out;
}

// Digits and other scripts do not count as letters here, so a part like "2024" does not stop
// fix_visual_with from turning a whole name.
bool has_letter(QStringView text) {
    for (QChar q : text) {
        const char16_t c = q.unicode();
        if ((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || chars::is_hebrew_letter(c)) {
            return true;
        }
    }
    return false;
}

bool has_hebrew(QStringView text) {
    for (QChar c : text) {
        if (chars::is_hebrew_letter(c.unicode())) return true;
    }
    return false;
}

}  // namespace detail

using namespace detail;

Evidence _base_score(const QString& text) { return base_score(text); }

Evidence _score(const QString& text) {
    // Declared outside the call so that whatever judging_vocab stores in it lives until the
    // scoring is done.
    std::shared_ptr<const VocabTables> hold;
    return score_with(text, judging_vocab(hold));
}

// A tie, including no evidence at all, counts as normal order.
bool is_visual_hebrew(const QString& text) {
    const Evidence e = _score(text);
    return e.backwards > e.normal;
}

QString _reverse(const QString& text) { return reverse_stretch(text); }

QStringList _segments(const QString& text) {
    QStringList out;
    for (QStringView part : split_segments(text).parts) out.append(part.toString());
    return out;
}

QString fix_visual(const QString& text) {
    // Text without Hebrew comes back exactly as given, with neither marks stripped nor blanks
    // trimmed.
    if (text.isEmpty() || !detail::has_hebrew(QStringView(text))) return text;
    std::shared_ptr<const VocabTables> hold;
    return fix_visual_with(text, judging_vocab(hold), nullptr);
}

// Scores each part, then either turns the whole name or only some parts. cleaned_out may be null,
// and it is left unwritten when the text has no Hebrew.
QString detail::fix_visual_with(const QString& text, const WordVotes* vocab, QString* cleaned_out) {
    if (text.isEmpty() || !detail::has_hebrew(QStringView(text))) return text;
    const QString cleaned = clean(text);
    if (cleaned_out) *cleaned_out = cleaned;
    // The parts view into cleaned, which therefore must stay unchanged until the end of the
    // function.
    const Pieces pieces = split_segments(cleaned);

    QVarLengthArray<Evidence, 8> scores;
    scores.reserve(pieces.parts.size());
    bool any_back = false;
    bool any_normal = false;
    for (QStringView part : pieces.parts) {
        const Evidence e = score_with(part, vocab);
        // A part with equal evidence sets neither flag.
        any_back = any_back || e.backwards > e.normal;
        any_normal = any_normal || e.normal > e.backwards;
        scores.push_back(e);
    }
    if (!any_back) return cleaned;

    bool part_turns_on_tie = false;
    if (!any_normal) {
        bool all_lettered_hebrew = true;
        for (QStringView part : pieces.parts) {
            if (has_letter(part) && !detail::has_hebrew(part)) {
                all_lettered_hebrew = false;
                break;
            }
        }
        // Turning the whole name also reverses the order of its parts: "םולש - הבהא" becomes "אהבה
        // - שלום". A part with Latin letters and no Hebrew rules this out, so "Artist - םולש" is
        // turned part by part and "Artist" stays in front.
        if (all_lettered_hebrew) return reverse_stretch(cleaned);
        part_turns_on_tie = true;
    }

    QString out;
    out.reserve(cleaned.size());
    for (qsizetype k = 0; k < pieces.parts.size(); ++k) {
        const QStringView part = pieces.parts[k];
        const Evidence& e = scores[k];
        // Where nothing reads forwards, a Hebrew part without evidence goes with the rest.
        const bool turn = part_turns_on_tie ? detail::has_hebrew(part) && e.backwards >= e.normal
                                            : e.backwards > e.normal;
        if (turn) {
            out += reverse_stretch(part);
        } else {
            out += part;
        }
        // Separators are copied as they stand, so the parts keep their places; the last part has
        // none after it.
        if (k < pieces.seps.size()) out += pieces.seps[k];
    }
    return out;
}

}  // namespace quarlo::textutil
