#pragma once
// The music styles behind the style search: what the user types to ask for one, which tag
// words mark a song as one, and its tempo range. A constant table and two pure functions.
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace quarlo {

struct BpmRange {
    int low = 0;
    int high = 0;
    bool operator==(const BpmRange&) const = default;
};

struct StyleRow {
    QString name;                 // shown Hebrew name; other modules key per-style data by it
    QSet<QString> aliases;        // whole queries that name the style, in comparison form
    QStringList match;            // tag words that mark the style, in comparison form, in order
    std::optional<BpmRange> bpm;  // none for styles without a tempo range
};

}  // namespace quarlo

namespace quarlo::styles {

// The 10 rows in table order; built on first use and never changed.
const std::vector<StyleRow>& STYLES();

// The row that the whole query names, also when typed on the other keyboard layout; the row
// itself (an element of STYLES()), or null.
const StyleRow* detect_style(const QString& query);

// True when tag_hay (comparison form, a blank at each end) holds a blank followed by one of
// the row's match words.
bool tag_matches(const StyleRow& style, const QString& tag_hay);

}  // namespace quarlo::styles
