#pragma once
// The tables behind html::unescape, generated once by scripts/gen-html-table.py.
#include <array>
#include <string_view>

namespace quarlo::html::table {

struct Entity {
    std::string_view name;  // without "&"; with ";" where the name needs one
    char32_t first;
    char32_t second;  // 0 when the reference stands for one character
};

// Every named reference of HTML5, sorted by name; the legacy names appear with and without ";".
extern const std::array<Entity, 2231> ENTITIES;
// What a numeric reference of 0x80 + i stands for (the Windows-1252 reading HTML5 prescribes).
extern const std::array<char32_t, 32> C1_REPLACEMENTS;

}  // namespace quarlo::html::table
