#pragma once
// What the library and the search take from features that arrive later: the register of files
// whose Hebrew tags this program reversed for Traktor, and the Telegram search list. Until a
// feature installs its own, the stand-ins say that no file was reversed and that there are no
// Telegram songs.
#include "library/track.h"

#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace quarlo::library {

class ReversedTags {
public:
    virtual ~ReversedTags() = default;
    // True when this program reversed the Hebrew in the file's tags.
    virtual bool was_reversed(const QString& path) const = 0;
    // A tag value this program wrote, shown normal again; none when the file or value is not
    // one it wrote.
    virtual std::optional<QString> display_tag(const QString& path, const QString& text) const = 0;
    // The same two questions for a song whose path key the caller holds already (a rebuild has
    // every song's), so that the path need not be folded again.
    virtual bool was_reversed_key(const QString& path, const QString& key) const { return was_reversed(path); }
    virtual std::optional<QString> display_tag_key(const QString& path, const QString& key, const QString& text) const {
        return display_tag(path, text);
    }
    // The register as it stands now, fixed, for a long run of lookups (a snapshot rebuild asks
    // once instead of once per song); null when this register has no cheaper fixed form.
    virtual std::shared_ptr<const ReversedTags> frozen() const { return nullptr; }
    // What the register tells, as a handle that only compares: equal handles tell the same of
    // every file. Null when this register cannot say.
    virtual std::shared_ptr<const void> state() const { return nullptr; }
};

// The register in use; any thread may read it.
const ReversedTags& reversed_tags();
void install_reversed_tags(std::shared_ptr<const ReversedTags> tags);

using TrackList = std::vector<TrackPtr>;

// The current Telegram search list, newest post first (never null).
std::shared_ptr<const TrackList> telegram_tracks();
// Installs where the list comes from; an empty function goes back to no Telegram songs.
void install_telegram_tracks(std::function<std::shared_ptr<const TrackList>()> source);

}  // namespace quarlo::library
