#pragma once
// One entry per parser of another DJ program's files, fed raw bytes: the same entries run under
// libFuzzer (scripts/fuzz.sh) and, in every test run, over the stored seeds.
#include <cstddef>
#include <cstdint>

namespace quarlo::fuzz {

using Entry = int (*)(const std::uint8_t* data, std::size_t size);

int serato_records(const std::uint8_t* data, std::size_t size);
int serato_database(const std::uint8_t* data, std::size_t size);
int serato_crate(const std::uint8_t* data, std::size_t size);
int serato_session(const std::uint8_t* data, std::size_t size);
int rekordbox_xml(const std::uint8_t* data, std::size_t size);
int virtualdj_database(const std::uint8_t* data, std::size_t size);
int m3u(const std::uint8_t* data, std::size_t size);

struct Named {
    const char* name;
    Entry entry;
};
inline constexpr Named ENTRIES[] = {
    {"serato_records", serato_records},         {"serato_database", serato_database}, {"serato_crate", serato_crate},
    {"serato_session", serato_session},         {"rekordbox_xml", rekordbox_xml},     {"virtualdj_database", virtualdj_database},
    {"m3u", m3u},
};

}  // namespace quarlo::fuzz
