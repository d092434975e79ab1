#pragma once
// One entry per parser of outside data (other DJ programs' files, songs' tag blocks, tracklists,
// the server's replies, the Telegram library's messages), fed raw bytes: the same entries run
// under libFuzzer (scripts/fuzz.sh) and, in every test run, over the stored seeds.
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
int traktor_nml(const std::uint8_t* data, std::size_t size);
int nml_patch(const std::uint8_t* data, std::size_t size);
int riff_info(const std::uint8_t* data, std::size_t size);
int fingerprint_mp3(const std::uint8_t* data, std::size_t size);
int fingerprint_flac(const std::uint8_t* data, std::size_t size);
int fingerprint_mp4(const std::uint8_t* data, std::size_t size);
int djset_tracklist(const std::uint8_t* data, std::size_t size);
int wiki_tracklist(const std::uint8_t* data, std::size_t size);
int server_reply(const std::uint8_t* data, std::size_t size);
int update_record(const std::uint8_t* data, std::size_t size);
int tdlib_message(const std::uint8_t* data, std::size_t size);

struct Named {
    const char* name;
    Entry entry;
};
inline constexpr Named ENTRIES[] = {
    {"serato_records", serato_records},         {"serato_database", serato_database}, {"serato_crate", serato_crate},
    {"serato_session", serato_session},         {"rekordbox_xml", rekordbox_xml},     {"virtualdj_database", virtualdj_database},
    {"m3u", m3u},
    {"traktor_nml", traktor_nml},               {"nml_patch", nml_patch},             {"riff_info", riff_info},
    {"fingerprint_mp3", fingerprint_mp3},       {"fingerprint_flac", fingerprint_flac}, {"fingerprint_mp4", fingerprint_mp4},
    {"djset_tracklist", djset_tracklist},       {"wiki_tracklist", wiki_tracklist},   {"server_reply", server_reply},
    {"update_record", update_record},           {"tdlib_message", tdlib_message},
};

}  // namespace quarlo::fuzz
