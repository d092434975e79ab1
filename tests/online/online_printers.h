/*
 * Adds PrintTo overloads so that a failed comparison shows the fields of a record instead of its
 * raw bytes. GoogleTest finds them by argument-dependent lookup, so they must stay in the
 * namespace of the records.
 */
#pragma once
// Readable failure messages for the online sources' records.
#include "online/playlists.h"
#include "online/world.h"
#include "support/printers.h"

#include <ostream>

namespace quarlo {

// A row may have no track; "-" is printed then, so the pointer is never followed when null.
inline void PrintTo(const WorldRow& r, std::ostream* os) {
    *os << "{" << r.name.toStdString() << " count=" << r.count << " after=" << r.after << " before=" << r.before
        << " sets=[" << r.sets.join(QStringLiteral("|")).toStdString() << "] djs=[" << r.djs.join(QStringLiteral("|")).toStdString()
        << "] src=" << r.src.toStdString() << " track=" << (r.track ? r.track->path.toStdString() : std::string("-")) << "}";
}
// An unknown follower count prints as "-", which keeps it apart from a real 0.
inline void PrintTo(const PlaylistEntry& e, std::ostream* os) {
    *os << "{" << e.src.toStdString() << " " << e.id.toStdString() << " '" << e.name.toStdString() << "' by '"
        << e.owner.toStdString() << "' total=" << e.total << " followers=" << (e.followers ? std::to_string(*e.followers) : "-")
        << " " << e.url.toStdString() << "}";
}
inline void PrintTo(const PlaylistSong& s, std::ostream* os) {
    *os << "{" << s.artist.toStdString() << " - " << s.title.toStdString() << "}";
}
// TrackPtr is a shared_ptr, but its template argument Track brings this namespace into the lookup.
inline void PrintTo(const TrackPtr& t, std::ostream* os) { *os << (t ? t->path.toStdString() : std::string("null")); }

}  // namespace quarlo
