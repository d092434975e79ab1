#pragma once
// Deck letters with their drop points, in the order the points were entered. The readers hand
// such maps to each other and the order carries meaning (the small-deck scan enters the left
// column first); a letter appears once.
#include <QPoint>
#include <QString>
#include <optional>
#include <utility>
#include <vector>

namespace quarlo {

class DeckMap {
public:
    using Item = std::pair<QString, QPoint>;

    DeckMap() = default;
    DeckMap(std::initializer_list<Item> items) {
        for (const Item& i : items) set(i.first, i.second);
    }

    std::optional<QPoint> find(const QString& letter) const {
        for (const Item& i : items_)
            if (i.first == letter) return i.second;
        return std::nullopt;
    }
    bool contains(const QString& letter) const { return find(letter).has_value(); }
    // A new letter goes to the end; a known one keeps its place and takes the new point.
    void set(const QString& letter, QPoint point) {
        for (Item& i : items_)
            if (i.first == letter) {
                i.second = point;
                return;
            }
        items_.emplace_back(letter, point);
    }
    void erase(const QString& letter) {
        std::erase_if(items_, [&](const Item& i) { return i.first == letter; });
    }

    bool empty() const { return items_.empty(); }
    std::size_t size() const { return items_.size(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    // The same letters with the same points, in any order.
    friend bool operator==(const DeckMap& a, const DeckMap& b) {
        if (a.size() != b.size()) return false;
        for (const Item& i : a.items_)
            if (b.find(i.first) != i.second) return false;
        return true;
    }

    // "{A: (370, 345), C: (1180, 530)}", for the log.
    QString text() const {
        QString out = QStringLiteral("{");
        for (const Item& i : items_) {
            if (out.size() > 1) out += QStringLiteral(", ");
            out += QStringLiteral("%1: (%2, %3)").arg(i.first).arg(i.second.x()).arg(i.second.y());
        }
        return out + QLatin1Char('}');
    }

private:
    std::vector<Item> items_;
};

// "(x, y)", or "None" for no point, as the log writes them.
inline QString point_text(const std::optional<QPoint>& p) {
    return p ? QStringLiteral("(%1, %2)").arg(p->x()).arg(p->y()) : QStringLiteral("None");
}

}  // namespace quarlo
