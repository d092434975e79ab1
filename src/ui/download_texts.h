#pragma once
// The texts of Telegram downloads in the search window, apart from the widgets so that they can
// be checked alone.
#include "library/track.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace quarlo::ui {

// A song worth the Hebrew-tag question: a Hebrew letter in its file name, title or artist.
bool row_has_hebrew(const Track& t);

// The total size of a bulk download: "1000MB" below 1024 MB, else "1.3GB" (1024 MB each).
QString bulk_size_text(std::int64_t bytes);
// The confirmation question of a bulk download of `songs` songs of `bytes` in all.
QString bulk_question(int songs, std::int64_t bytes);
// The message at the end of a bulk download.
QString bulk_final(int done, int total, int failed);

// The status line while a song downloads; `position` is its place in a running bulk download of
// `total` songs.
QString progress_text(const QString& name, int percent, std::optional<int> position, int total);

}  // namespace quarlo::ui
