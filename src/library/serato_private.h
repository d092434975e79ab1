#pragma once
// What the Serato reader's own files share: its logger, "quarlo.serato_db", the numbers of the
// session entry fields it reads, and where a Serato folder keeps its session files.
#include "library/scan_roots.h"
#include "library/serato_db.h"

#include <QLoggingCategory>
#include <QString>
#include <cstdint>

Q_DECLARE_LOGGING_CATEGORY(lcSerato)

namespace quarlo::serato_db {

inline constexpr std::uint32_t F_PATH = 2;      // full path of the song, with its drive
inline constexpr std::uint32_t F_START = 28;    // when the song was loaded, Unix seconds
inline constexpr std::uint32_t F_ENDED = 29;    // present once the song left the deck
inline constexpr std::uint32_t F_DECK = 31;     // deck number
inline constexpr std::uint32_t F_SECONDS = 45;  // how long it played
inline constexpr std::uint32_t F_PLAYED = 50;   // the one byte 0x01 when really played

inline QString sessions_folder(const QString& serato_dir) {
    return library::join_path(library::join_path(serato_dir, QStringLiteral("History")), QStringLiteral("Sessions"));
}

// Where the reading of the records of `bytes` stops: the size of `bytes` when the file is whole,
// else the offset of the first record that runs past the end.
qsizetype intact_length(QByteArrayView bytes);
// A file read up to damage gives what stands before it; the log names the file and how much of
// it counted, so a DJ's missing songs can be traced. Nothing is logged for a whole file.
void warn_if_cut(const QString& path, QByteArrayView bytes, qsizetype items, const char* what);
// The same for a file read in pieces: `whole` of its `size` bytes were whole records.
void warn_if_cut(const QString& path, qsizetype whole, qsizetype size, qsizetype items, const char* what);

// The played sessions of one folder, oldest first, parsed ones taken from the cache.
std::vector<SessionSet> session_sets(const QString& serato_dir, SessionCache* cache);

}  // namespace quarlo::serato_db
