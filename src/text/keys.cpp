// Musical key names, Camelot codes, harmonic match, tempo fit and key colours.
#include "text/keys.h"

#include "text/chars.h"

#include <array>
#include <cmath>
#include <limits>

#include "util/codepoints.h"

namespace quarlo::keys {

namespace {

// Pitch class of the minor key (letter A) and the major key (letter B) of each Camelot number;
// index 0 is number 1.
constexpr std::array<int, 12> CAMELOT_MINOR = {8, 3, 10, 5, 0, 7, 2, 9, 4, 11, 6, 1};
constexpr std::array<int, 12> CAMELOT_MAJOR = {11, 6, 1, 8, 3, 10, 5, 0, 7, 2, 9, 4};

QString minor_of_camelot(int n) { return MINOR[CAMELOT_MINOR[size_t(n - 1)]]; }
QString major_of_camelot(int n) { return MAJOR[CAMELOT_MAJOR[size_t(n - 1)]]; }

int pitch_of_note(char32_t upper) {
    switch (upper) {
    case 'C': return 0;
    case 'D': return 2;
    case 'E': return 4;
    case 'F': return 5;
    case 'G': return 7;
    case 'A': return 9;
    default: return 11;  // B
    }
}

QString key_of_traktor_number(qint64 v) {
    if (v >= 0 && v <= 11) return MAJOR[qsizetype(v)];
    if (v >= 12 && v <= 23) return MINOR[qsizetype(v - 12)];
    return QString();
}

size_t skip_space(const std::u32string& s, size_t i) {
    while (i < s.size() && chars::is_space(s[i])) ++i;
    return i;
}

// One or two decimal digits, white space, then one letter of `letters` (case ignored) ending
// the text. Returns the number and the letter in lower case, or nothing.
struct Code {
    int number;
    char letter;
};
std::optional<Code> read_code(const std::u32string& s, const char* letters) {
    size_t i = 0;
    int n = 0;
    while (i < s.size() && chars::is_digit(s[i])) {
        if (i < 2) n = n * 10 + chars::digit_value(s[i]);
        ++i;
    }
    if (i == 0 || i > 2) return std::nullopt;
    i = skip_space(s, i);
    if (i + 1 != s.size()) return std::nullopt;
    for (const char* l = letters; *l; ++l) {
        if (chars::ci_is(s[i], *l)) return Code{n, *l};
    }
    return std::nullopt;
}

// A written key: a note letter, an optional accidental, an optional quality word, with white
// space allowed between them.
std::optional<QString> read_musical(const std::u32string& s) {
    static const char NOTES[] = "abcdefg";
    char note = 0;
    for (const char* l = NOTES; *l && !note; ++l) {
        if (chars::ci_is(s[0], *l)) note = *l;
    }
    if (!note) return std::nullopt;
    int pc = pitch_of_note(char32_t(note - 'a' + 'A'));
    size_t i = skip_space(s, 1);
    if (i < s.size()) {
        const char32_t a = s[i];
        if (a == U'#' || a == U'♯') {
            pc += 1;
            ++i;
        } else if (a == U'b' || a == U'♭') {
            pc -= 1;
            ++i;
        } else if (chars::ci_is(a, 'b')) {
            ++i;  // a capital B after the note is read as no accidental
        }
    }
    pc = (pc % 12 + 12) % 12;
    i = skip_space(s, i);
    const std::u32string_view rest = std::u32string_view(s).substr(i);
    if (rest.empty()) return MAJOR[pc];
    static const char* const QUALITIES[] = {"m", "min", "minor", "maj", "major"};
    bool known = false;
    for (const char* q : QUALITIES) {
        if (std::char_traits<char>::length(q) != rest.size()) continue;
        bool same = true;
        for (size_t k = 0; k < rest.size() && same; ++k) same = chars::ci_is(rest[k], q[k]);
        known = known || same;
    }
    if (!known) return std::nullopt;
    if (rest == U"M") return MAJOR[pc];
    const QString quality = chars::lower(cp::from_u32(rest));
    if (quality == u"m" || quality == u"min" || quality == u"minor") return MINOR[pc];
    return MAJOR[pc];
}

struct Colours {
    // Traktor's colours in Traktor's key order (MAJOR then MINOR).
    static constexpr std::array<Rgb, 24> TRAKTOR = {{
        {255, 0, 120}, {144, 255, 0}, {0, 40, 255},  {255, 120, 0}, {0, 136, 184}, {255, 0, 0},
        {0, 255, 0},   {160, 0, 200}, {255, 200, 0}, {0, 100, 255}, {255, 64, 0},  {0, 255, 128},
        {255, 120, 0}, {0, 136, 184}, {255, 0, 0},   {0, 255, 0},   {160, 0, 200}, {255, 200, 0},
        {0, 100, 255}, {255, 64, 0},  {0, 255, 128}, {255, 0, 120}, {144, 255, 0}, {0, 40, 255},
    }};
};

constexpr Rgb DARK{20, 21, 26};
constexpr Rgb WHITE{255, 255, 255};

// The colour the fraction t of the way from a to b, each channel rounded half to even.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    auto channel = [t](int x, int y) { return int(std::nearbyint(double(x) + double(y - x) * t)); };
    return {channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b)};
}

QString hex(const Rgb& c) { return QString::asprintf("#%02x%02x%02x", c.r, c.g, c.b); }

}  // namespace

QString traktor_key_name(const QString& value) {
    const std::u32string s = cp::to_u32(value);
    size_t i = skip_space(s, 0);
    bool negative = false;
    if (i < s.size() && (s[i] == U'+' || s[i] == U'-')) {
        negative = s[i] == U'-';
        ++i;
    }
    const size_t digits_start = i;
    qint64 v = 0;
    for (; i < s.size() && chars::is_digit(s[i]); ++i) {
        // Any number past the table's range is as good as any other: stop growing it.
        if (v < 1000) v = v * 10 + chars::digit_value(s[i]);
    }
    if (i == digits_start || skip_space(s, i) != s.size()) return QString();
    return key_of_traktor_number(negative ? -v : v);
}

QString traktor_key_name(int value) { return key_of_traktor_number(value); }

QString traktor_key_name(qint64 value) { return key_of_traktor_number(value); }

QString traktor_key_name(double value) {
    if (!std::isfinite(value)) return QString();
    return key_of_traktor_number(qint64(std::clamp(std::trunc(value), -1.0, 24.0)));
}

QString normalize_key_text(const QString& text) {
    const QString trimmed = chars::trimmed(text);
    if (trimmed.isEmpty()) return QString();
    const std::u32string s = cp::to_u32(trimmed);
    if (const auto c = read_code(s, "ab"); c && c->number >= 1 && c->number <= 12) {
        return c->letter == 'a' ? minor_of_camelot(c->number) : major_of_camelot(c->number);
    }
    if (const auto c = read_code(s, "md"); c && c->number >= 1 && c->number <= 12) {
        // Open Key 1 is Camelot 8.
        const int n = (c->number + 6) % 12 + 1;
        return c->letter == 'm' ? minor_of_camelot(n) : major_of_camelot(n);
    }
    if (const auto k = read_musical(s)) return *k;
    return cp::left(trimmed, 4);
}

std::optional<CamelotCode> camelot(const QString& name) {
    if (const qsizetype pc = MINOR.indexOf(name); pc >= 0) {
        for (int n = 1; n <= 12; ++n) {
            if (CAMELOT_MINOR[size_t(n - 1)] == pc) return CamelotCode{n, 'A'};
        }
    }
    if (const qsizetype pc = MAJOR.indexOf(name); pc >= 0) {
        for (int n = 1; n <= 12; ++n) {
            if (CAMELOT_MAJOR[size_t(n - 1)] == pc) return CamelotCode{n, 'B'};
        }
    }
    return std::nullopt;
}

bool harmonic_match(const CamelotCode& a, const CamelotCode& b) {
    if (a.letter == b.letter) {
        const int step = ((a.number - b.number) % 12 + 12) % 12;
        return step == 0 || step == 1 || step == 11;
    }
    return a.number == b.number;
}

bool harmonic_match(const QString& a, const QString& b) {
    const auto ca = camelot(a);
    const auto cb = camelot(b);
    return ca && cb && harmonic_match(*ca, *cb);
}

double bpm_fit(double ref_bpm, double bpm) {
    if (ref_bpm == 0.0 || bpm == 0.0) return 0.0;
    const double r = bpm / ref_bpm;
    // Half and double time count as the same tempo, folded once.
    const double d = std::min({std::abs(r - 1.0), std::abs(2.0 * r - 1.0), std::abs(r / 2.0 - 1.0)});
    if (d <= 0.04) return 1.0;
    if (d <= 0.08) return 0.4;
    if (d > 0.15) return -1.5;
    return 0.0;
}

const QHash<QString, Rgb>& KEY_RGB() {
    static const QHash<QString, Rgb> table = [] {
        QHash<QString, Rgb> t;
        for (qsizetype i = 0; i < 12; ++i) {
            t.insert(MAJOR[i], Colours::TRAKTOR[size_t(i)]);
            t.insert(MINOR[i], Colours::TRAKTOR[size_t(12 + i)]);
        }
        return t;
    }();
    return table;
}

QString key_hex(const QString& name) {
    const auto it = KEY_RGB().constFind(name);
    return it == KEY_RGB().cend() ? QString() : hex(*it);
}

std::optional<KeySoft> key_soft(const QString& name) {
    const auto it = KEY_RGB().constFind(name);
    if (it == KEY_RGB().cend()) return std::nullopt;
    return KeySoft{mix(DARK, *it, 0.3), mix(*it, WHITE, 0.45)};
}

std::optional<KeySoftHex> key_soft_hex(const QString& name) {
    const auto soft = key_soft(name);
    if (!soft) return std::nullopt;
    return KeySoftHex{hex(soft->background), hex(soft->text)};
}

}  // namespace quarlo::keys
