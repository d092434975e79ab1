// The comparison form of names and the keyboard-layout swap.
#include "text/textutil.h"

#include "text/chars.h"
#include "text/hebrew.h"

#include <algorithm>
#include <array>

namespace quarlo::textutil {

namespace {

// The separator characters other than white space: punctuation, brackets and quotes that
// never belong to a word of a name.
constexpr std::array<char32_t, 30> SEPARATOR_MARKS = {
    '_', '-', '.', '(', ')', '[', ']', '{', '}', ',', ';', ':', '!', '?', '/',
    '\\', '&', '+', '\'', '"', '`', 0x2019, 0x2018, 0x201C, 0x201D, '|', '~', '*', '#', '@'};

// Built at compile time, so that callers during static initialisation see the whole table.
constexpr std::array<bool, 128> ASCII_SEPARATOR = [] {
    std::array<bool, 128> sep{};
    for (char32_t c = 0; c < 128; ++c) sep[c] = chars::is_space(c);
    for (char32_t c : SEPARATOR_MARKS) {
        if (c < 128) sep[c] = true;
    }
    return sep;
}();

[[gnu::always_inline]] inline bool is_separator(char32_t c) {
    if (c < 128) return ASCII_SEPARATOR[c];
    return chars::is_space(c) || c == 0x2018 || c == 0x2019 || c == 0x201C || c == 0x201D;
}

// The ordinary form of a Hebrew final letter; every other character unchanged.
constexpr char32_t fold_final(char32_t c) {
    switch (c) {
    case 0x05DA: return 0x05DB;
    case 0x05DD: return 0x05DE;
    case 0x05DF: return 0x05E0;
    case 0x05E3: return 0x05E4;
    case 0x05E5: return 0x05E6;
    default: return c;
    }
}

// Combining marks of the decomposed text (canonical combining class other than 0) from
// U+0300 up to U+1FFFF.
bool is_clean_mark(char32_t c) {
    return c >= 0x0300 && c <= 0x1FFFF && QChar::combiningClass(c) != 0;
}

// The keys of the English layout and what the same key gives on the Hebrew layout.
struct LayoutPair {
    char16_t eng;
    char16_t heb;
};
constexpr std::array<LayoutPair, 29> ENG_TO_HEB = {{
    {'q', u'/'}, {'w', u'\''}, {'e', u'ק'}, {'r', u'ר'}, {'t', u'א'}, {'y', u'ט'}, {'u', u'ו'},
    {'i', u'ן'}, {'o', u'ם'}, {'p', u'פ'}, {'a', u'ש'}, {'s', u'ד'}, {'d', u'ג'}, {'f', u'כ'},
    {'g', u'ע'}, {'h', u'י'}, {'j', u'ח'}, {'k', u'ל'}, {'l', u'ך'}, {';', u'ף'}, {'z', u'ז'},
    {'x', u'ס'}, {'c', u'ב'}, {'v', u'ה'}, {'b', u'נ'}, {'n', u'מ'}, {'m', u'צ'}, {',', u'ת'},
    {'.', u'ץ'},
}};

struct LayoutTables {
    std::array<char16_t, 128> eng_to_heb{};                  // 0: no entry
    std::array<char16_t, 0x05EA - 0x05D0 + 1> heb_to_eng{};  // indexed from alef
};
constexpr LayoutTables LAYOUT = [] {
    LayoutTables t;
    for (const auto& p : ENG_TO_HEB) {
        t.eng_to_heb[p.eng] = p.heb;
        // "/" and "'" are not Hebrew letters, so they never turn back into "q" and "w".
        if (chars::is_hebrew_letter(p.heb)) t.heb_to_eng[p.heb - 0x05D0] = p.eng;
    }
    return t;
}();

// Writes the separator-collapsed form: every run of separators becomes one blank between
// words, none at either end. The destination has room for as many units as the text it
// collapses, which the form never exceeds.
class Collapser {
public:
    explicit Collapser(char16_t* out) : out_(out) {}
    // Called for every character of every name a rebuild compares: kept in the callers' loops.
    [[gnu::always_inline]] void push(char32_t c) {
        if (is_separator(c)) {
            pending_ = len_ > 0;
            return;
        }
        if (pending_) out_[len_++] = u' ';
        pending_ = false;
        if (QChar::requiresSurrogates(c)) {
            out_[len_++] = QChar::highSurrogate(c);
            out_[len_++] = QChar::lowSurrogate(c);
        } else {
            out_[len_++] = char16_t(c);
        }
    }
    qsizetype size() const { return len_; }

private:
    char16_t* out_;
    qsizetype len_ = 0;
    bool pending_ = false;
};

bool all_ascii(QStringView s) {
    for (QChar c : s) {
        if (c.unicode() >= 0x80) return false;
    }
    return true;
}

// Characters of the Hebrew block that lower-casing and compatibility decomposition leave as
// they are, and which of them are combining marks. Asked of the Unicode tables once, so the
// shortcut below gives exactly what the general path gives.
struct HebrewBlock {
    static constexpr char16_t FIRST = 0x0590;
    static constexpr char16_t LAST = 0x05FF;
    std::array<bool, LAST - FIRST + 1> stable{};
    std::array<bool, LAST - FIRST + 1> mark{};
    HebrewBlock() {
        for (char16_t c = FIRST; c <= LAST; ++c) {
            const QString one(QChar{c});
            stable[c - FIRST] = one.toLower() == one && one.normalized(QString::NormalizationForm_KD) == one;
            mark[c - FIRST] = is_clean_mark(c);
        }
    }
};

const HebrewBlock& hebrew_block() {
    static const HebrewBlock block;
    return block;
}

}  // namespace

namespace {

// The comparison form of text, written to a destination that out_for(n) gives with room for n
// units; returns the length written.
template <class Dest>
qsizetype normalize_into(const QString& text, Dest&& out_for) {
    if (text.isEmpty()) return 0;
    const HebrewBlock& block = hebrew_block();
    {
        // ASCII and plain Hebrew-block characters: lower-casing touches only A-Z and
        // decomposition nothing, so the marks go and the finals fold as the text is read. Any
        // other character sends the whole text the general way.
        Collapser out(out_for(text.size()));
        bool simple = true;
        for (QChar q : text) {
            char32_t c = q.unicode();
            if (c < 0x80) {
                if (c >= 'A' && c <= 'Z') c += 0x20;
            } else if (c >= HebrewBlock::FIRST && c <= HebrewBlock::LAST && block.stable[c - HebrewBlock::FIRST]) {
                if (block.mark[c - HebrewBlock::FIRST]) continue;
                c = fold_final(c);
            } else {
                simple = false;
                break;
            }
            out.push(c);
        }
        if (simple) return out.size();
    }
    QString low = chars::lower(text);
    const bool decompose = !all_ascii(low);
    if (decompose) low = low.normalized(QString::NormalizationForm_KD);
    Collapser out(out_for(low.size()));
    for (qsizetype i = 0; i < low.size();) {
        int units = 1;
        const char32_t c = chars::code_point_at(low, i, &units);
        i += units;
        if (decompose) {
            if (is_clean_mark(c)) continue;
            out.push(fold_final(c));
        } else {
            out.push(c);
        }
    }
    return out.size();
}

}  // namespace

QStringView normalize_to(const QString& text, NormBuffer& buf) {
    const qsizetype n = normalize_into(text, [&](qsizetype room) {
        buf.resize(room);
        return buf.data();
    });
    return QStringView(buf.constData(), n);
}

QString normalize(const QString& text) {
    if (text.isEmpty()) return {};
    // Written to a stack buffer first, so the result holds no spare room: many of these are
    // kept for the life of a library snapshot.
    NormBuffer buf;
    return normalize_to(text, buf).toString();
}

QString normalize_padded(const QString& text) {
    NormBuffer buf;
    const QStringView form = normalize_to(text, buf);
    QString out(form.size() + 2, Qt::Uninitialized);
    QChar* o = out.data();
    o[0] = QLatin1Char(' ');
    std::copy(form.begin(), form.end(), o + 1);
    o[form.size() + 1] = QLatin1Char(' ');
    return out;
}

QString padded_join(std::initializer_list<QStringView> forms) {
    qsizetype size = 1;
    for (QStringView f : forms) {
        if (!f.isEmpty()) size += f.size() + 1;
    }
    QString out(std::max<qsizetype>(size, 2), Qt::Uninitialized);
    QChar* o = out.data();
    *o++ = QLatin1Char(' ');
    for (QStringView f : forms) {
        if (f.isEmpty()) continue;
        o = std::copy(f.begin(), f.end(), o);
        *o++ = QLatin1Char(' ');
    }
    if (size == 1) *o = QLatin1Char(' ');
    return out;
}

bool has_hebrew(const QString& text) {
    for (QChar c : text) {
        if (chars::is_hebrew_letter(c.unicode())) return true;
    }
    return false;
}

QString with_prefix(const QString& text, const QString& name) {
    for (QChar c : name) {
        if (c.category() == QChar::Other_Format) continue;  // direction marks in front decide nothing
        if (c.isLetterOrNumber() && !chars::is_hebrew_letter(c.unicode())) return text + QLatin1Char('-') + name;
        break;
    }
    return text + name;
}

QString swap_layout(const QString& text) {
    if (has_hebrew(text)) {
        QString out = text;
        for (QChar& c : out) {
            const char16_t u = c.unicode();
            if (chars::is_hebrew_letter(u)) c = QChar(LAYOUT.heb_to_eng[u - 0x05D0]);
        }
        return out;
    }
    QString out = chars::lower(text);
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u < 128 && LAYOUT.eng_to_heb[u] != 0) c = QChar(LAYOUT.eng_to_heb[u]);
    }
    return out;
}

}  // namespace quarlo::textutil
