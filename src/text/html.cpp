#include "text/html.h"

#include "text/chars.h"
#include "text/html_table.h"
#include "util/codepoints.h"

#include <algorithm>
#include <string>

namespace quarlo::html {
namespace {

using table::Entity;

const Entity* find_name(std::string_view name) {
    const auto& all = table::ENTITIES;
    const auto it = std::lower_bound(all.begin(), all.end(), name,
                                     [](const Entity& e, std::string_view n) { return e.name < n; });
    return it != all.end() && it->name == name ? &*it : nullptr;
}

void append(std::u32string& out, const Entity& e) {
    out += e.first;
    if (e.second) out += e.second;
}

bool is_ascii_digit(char32_t c) { return c >= '0' && c <= '9'; }
int hex_value(char32_t c) {
    if (c >= '0' && c <= '9') return int(c - '0');
    if (c >= 'a' && c <= 'f') return int(c - 'a') + 10;
    if (c >= 'A' && c <= 'F') return int(c - 'A') + 10;
    return -1;
}

char32_t numeric(char32_t value, bool overflow) {
    if (overflow || value > 0x10FFFF || value == 0 || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    if (value >= 0x80 && value <= 0x9F) return table::C1_REPLACEMENTS[value - 0x80];
    return value;
}

// A numeric reference at s[i] == '&', s[i + 1] == '#'; appends its character and returns the
// index after it, or returns i when no digits follow.
std::size_t numeric_at(const std::u32string& s, std::size_t i, std::u32string& out) {
    std::size_t j = i + 2;
    const bool hex = j < s.size() && (s[j] == 'x' || s[j] == 'X');
    if (hex) ++j;
    const std::size_t digits = j;
    char32_t value = 0;
    bool overflow = false;
    for (; j < s.size(); ++j) {
        const int d = hex ? hex_value(s[j]) : (is_ascii_digit(s[j]) ? int(s[j] - '0') : -1);
        if (d < 0) break;
        value = value * (hex ? 16 : 10) + char32_t(d);
        if (value > 0x10FFFF) {
            overflow = true;
            value = 0x110000;  // stays out of range however many digits follow
        }
    }
    if (j == digits) return i;
    if (j < s.size() && s[j] == ';') ++j;
    out += numeric(value, overflow);
    return j;
}

bool ends_name(char32_t c) {
    return c == '\t' || c == '\n' || c == '\f' || c == ' ' || c == '<' || c == '&' || c == '#' || c == ';';
}

// A named reference at s[i] == '&': the run of up to 32 name characters (and a ";" after it),
// matched whole or by its longest known prefix of at least 2 characters.
std::size_t named_at(const std::u32string& s, std::size_t i, std::u32string& out) {
    std::size_t j = i + 1;
    while (j < s.size() && j - (i + 1) < 32 && !ends_name(s[j])) ++j;
    if (j == i + 1) return i;
    if (j < s.size() && s[j] == ';') ++j;
    const std::size_t len = j - (i + 1);
    std::string name;  // only ASCII names can be in the table
    name.reserve(len);
    std::size_t ascii = 0;
    for (std::size_t k = i + 1; k < j && s[k] < 0x80; ++k, ++ascii) name += char(s[k]);
    if (ascii == len) {
        if (const Entity* e = find_name(name)) {
            append(out, *e);
            return j;
        }
    }
    for (std::size_t x = std::min(len - 1, ascii); x >= 2; --x) {
        if (const Entity* e = find_name(std::string_view(name).substr(0, x))) {
            append(out, *e);
            return i + 1 + x;
        }
    }
    return i;
}

}  // namespace

QString unescape(const QString& text) {
    if (!text.contains(QLatin1Char('&'))) return text;
    const std::u32string s = cp::to_u32(text);
    std::u32string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        if (s[i] != '&') {
            out += s[i++];
            continue;
        }
        const bool hash = i + 1 < s.size() && s[i + 1] == '#';
        const std::size_t next = hash ? numeric_at(s, i, out) : named_at(s, i, out);
        if (next == i) {
            out += s[i++];  // not a reference: the "&" stays
        } else {
            i = next;
        }
    }
    return chars::from_u32(out);
}

}  // namespace quarlo::html
