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

}  // namespace quarlo::hebtag
