#pragma once
// The three tags the Hebrew-tag feature reads and writes. An empty text means "no such tag"
// when read, and "leave this tag as it is" when written.
#include <QString>

namespace quarlo::hebtag {

struct TagMap {
    QString title;
    QString artist;
    QString album;

    bool operator==(const TagMap&) const = default;
};

// What a write does with an empty value: Keep leaves that tag as it is; Remove takes the tag out,
// so an undo puts back exactly what a song had, empty tags included.
enum class Empty { Keep, Remove };

}  // namespace quarlo::hebtag
