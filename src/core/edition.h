#pragma once
// The distribution profile, fixed when the program is built (full, tester or store).
#include "edition_build.h"

#include <QString>
#include <optional>
#include <string_view>

namespace quarlo::edition {

struct Profile {
    std::string_view EDITION;
    bool TESTER;
    bool STORE;
    bool TELEGRAM;
    bool FULL;
    std::string_view DATA_NAME;
};

// The profile a build module gives: `edition` and `store` are the module's fields, none when the
// module or the field is missing.
constexpr Profile derive(std::optional<std::string_view> edition, std::optional<bool> store) {
    Profile p{};
    p.EDITION = edition ? *edition : std::string_view("full");
    p.TESTER = p.EDITION == "tester";
    p.STORE = store.value_or(false) && p.TESTER;
    p.TELEGRAM = !p.STORE;
    p.FULL = !p.TESTER;
    p.DATA_NAME = p.TESTER ? "DJSorvaneTest" : "Quarlo";
    return p;
}

inline constexpr Profile PROFILE =
    edition_build::PRESENT ? derive(edition_build::EDITION, edition_build::STORE) : derive(std::nullopt, std::nullopt);

inline constexpr std::string_view EDITION = PROFILE.EDITION;
inline constexpr bool TESTER = PROFILE.TESTER;
inline constexpr bool STORE = PROFILE.STORE;
inline constexpr bool TELEGRAM = PROFILE.TELEGRAM;
inline constexpr bool FULL = PROFILE.FULL;
inline constexpr std::string_view DATA_NAME = PROFILE.DATA_NAME;

// The text a build credential holds: its data XOR-ed with its key, both base64. An empty or
// damaged pair gives the empty text.
QString unscramble(const edition_build::Scrambled& x);

}  // namespace quarlo::edition
