#include "hebrew/registry.h"

#include "hebrew/flip.h"
#include "hebrew/store.h"
#include "library/services.h"

#include <memory>

namespace quarlo::hebtag {
namespace {

// The library asks about one song several times in a row (is it reversed, then each of its
// tags): its key is folded once.
const QString& key_of(const QString& path) {
    thread_local QString last_path, last_key;
    if (last_path.isNull() || path != last_path) {
        last_key = _key(path);
        last_path = path;
    }
    return last_key;
}

bool contains_key(const RegistryMap& map, const QString& path) {
    // Most libraries have no reversed song: no key to fold then.
    return !map.empty() && map.contains(key_of(path));
}

std::optional<QString> shown_by_key(const RegistryMap& map, const QString& key, const QString& text) {
    const Written* written = map.empty() ? nullptr : map.find(key);
    if (!written || text.isEmpty()) return std::nullopt;
    if (!*written || (*written)->contains(text)) return untraktor(text);
    return std::nullopt;
}

std::optional<QString> shown_text(const RegistryMap& map, const QString& path, const QString& text) {
    if (map.empty()) return std::nullopt;
    return shown_by_key(map, key_of(path), text);
}

// The registry as it stood when a run of lookups began (one library rebuild).
class RegistryView final : public library::ReversedTags {
public:
    explicit RegistryView(std::shared_ptr<const RegistryMap> map) : map_(std::move(map)) {}
    bool was_reversed(const QString& path) const override { return contains_key(*map_, path); }
    std::optional<QString> display_tag(const QString& path, const QString& text) const override {
        return shown_text(*map_, path, text);
    }
    bool was_reversed_key(const QString&, const QString& key) const override { return map_->contains(key); }
    std::shared_ptr<const void> state() const override { return map_; }
    std::optional<QString> display_tag_key(const QString&, const QString& key, const QString& text) const override {
        return shown_by_key(*map_, key, text);
    }

private:
    std::shared_ptr<const RegistryMap> map_;
};

class LiveRegistry final : public library::ReversedTags {
public:
    bool was_reversed(const QString& path) const override { return hebtag::was_reversed(path); }
    std::optional<QString> display_tag(const QString& path, const QString& text) const override {
        return hebtag::display_tag(path, text);
    }
    std::shared_ptr<const library::ReversedTags> frozen() const override {
        return std::make_shared<const RegistryView>(_registry());
    }
};

}  // namespace

bool was_reversed(const QString& path) { return contains_key(*_registry(), path); }

std::optional<QString> display_tag(const QString& path, const QString& text) {
    return shown_text(*_registry(), path, text);
}

void _set_registry(const QString& path, const std::optional<TagMap>& written) {
    std::lock_guard hold(_lock);
    auto next = std::make_shared<RegistryMap>(*_registry());
    if (written) {
        next->insert_or_assign(_key(path), QStringList{written->title, written->artist, written->album});
    } else {
        next->erase(_key(path));
    }
    _publish_registry(next);
    _save_registry(*next);
}

void install_registry() { library::install_reversed_tags(std::make_shared<const LiveRegistry>()); }

}  // namespace quarlo::hebtag
