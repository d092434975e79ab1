#pragma once
// Maps keyed by path_key that keep the order in which their source was read: a key stored again
// keeps its first place, as the collection readers and the library merge expect.
#include <QHash>
#include <QString>
#include <QStringList>
#include <cstddef>
#include <utility>
#include <vector>

namespace quarlo::library {

template <class V>
class OrderedMap {
public:
    using Item = std::pair<QString, V>;

    const V* find(const QString& key) const {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &items_[*it].second;
    }
    V* find(const QString& key) {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? nullptr : &items_[*it].second;
    }
    bool contains(const QString& key) const { return index_.contains(key); }
    const QString& key_at(std::size_t place) const { return items_[place].first; }
    const V& value_at(std::size_t place) const { return items_[place].second; }
    V& value_at(std::size_t place) { return items_[place].second; }
    // The place of key in the order; -1 when it is absent.
    std::ptrdiff_t place(const QString& key) const {
        const auto it = index_.constFind(key);
        return it == index_.constEnd() ? -1 : std::ptrdiff_t(*it);
    }

    // Stores value under key: a new key goes to the end, a known one is replaced in its place.
    V& insert_or_assign(const QString& key, V value) {
        const auto [place, fresh] = place_of(key);
        if (!fresh) return items_[place].second = std::move(value);
        return items_.emplace_back(key, std::move(value)).second;
    }
    // The value under key, a default one appended first when the key is new.
    V& operator[](const QString& key) { return items_[place_or_add(key)].second; }
    // The place of key, a default value appended first when the key is new: a reader that comes
    // back to one key many times keeps the place instead of hashing the key each time.
    std::size_t place_or_add(const QString& key) {
        const auto [place, fresh] = place_of(key);
        if (fresh) items_.emplace_back(key, V{});
        return place;
    }

    // Removes key; the items after it move up one place. False when the key was absent.
    bool erase(const QString& key) {
        const auto it = index_.constFind(key);
        if (it == index_.constEnd()) return false;
        const std::size_t at = *it;
        index_.erase(it);
        items_.erase(items_.begin() + std::ptrdiff_t(at));
        for (auto& place : index_)
            if (place > at) --place;
        return true;
    }

    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    void reserve(std::size_t n) {
        items_.reserve(n);
        index_.reserve(qsizetype(n));
    }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    // The place of key, given the next one at the end when it is new (true): one look-up of the
    // hash for a key that collection readers store once each, 100,000 of them in a load.
    std::pair<std::size_t, bool> place_of(const QString& key) {
        const qsizetype before = index_.size();
        std::size_t& place = index_[key];
        if (index_.size() == before) return {place, false};
        place = items_.size();
        return {place, true};
    }

    std::vector<Item> items_;
    QHash<QString, std::size_t> index_;
};

using PlaylistMap = OrderedMap<QStringList>;

}  // namespace quarlo::library
