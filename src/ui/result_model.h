#pragma once
// The rows of the search window's result table as a model over the listed songs themselves: a
// refill hands over the list and the per-fill facts, and every cell (text, colour, tooltip, key
// mark) is worked out when the view asks for it, so a list of tens of thousands of songs fills
// without copying a song or building an item.
#include "library/track.h"

#include <QAbstractTableModel>
#include <QColor>
#include <QSet>
#include <QStringList>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quarlo {

// The record an online playlist row carries: its source key, name, owner, number of songs and
// followers, as the source gave them.
struct PlaylistRecord {
    QString src;
    QString name;
    QString owner;
    std::optional<std::int64_t> total;
    std::optional<std::int64_t> followers;
};

// The reason text of listed rows, keyed by the listed object itself (identity: two equal songs
// that are distinct objects are two rows). A flat list sorted on first lookup, since a view of tens
// of thousands of rows builds one whole and the table looks up only the rows it shows.
class Reasons {
public:
    void reserve(std::size_t n) { items_.reserve(n); }
    // Gives `t` this reason; a later one for the same object replaces an earlier one.
    void set(const TrackPtr& t, QString text);
    // The reason of `t`, "" when it has none.
    QString get(const Track* t) const;
    bool empty() const { return items_.empty(); }
    std::size_t size() const;

private:
    void sort() const;
    mutable std::vector<std::pair<TrackPtr, QString>> items_;
    mutable bool sorted_ = true;
};

// The playlist records of listed playlist rows, by identity like the reasons.
using PlaylistRecords = std::unordered_map<TrackPtr, PlaylistRecord>;

// What one refill of the table knows besides the rows, worked out once per refill.
struct FillContext {
    bool many_groups = false;      // more than one Telegram group is connected
    QString play_key;              // the key of the song playing now, "" for none
    QSet<QString> prep_added;      // path keys of the songs sent to the preparation list today
    bool shopping_list = false;    // a playlist's shopping list is shown
    QColor dim;                    // secondary text colour
};

enum class RowKind { Local, Telegram, World, Playlist };
RowKind row_kind(const Track& t);

class ResultModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit ResultModel(QObject* parent = nullptr);

    // Replaces every row in one reset; `reasons` and `playlists` may be null.
    void set_rows(std::vector<TrackPtr> rows, std::shared_ptr<const Reasons> reasons,
                  std::shared_ptr<const PlaylistRecords> playlists, FillContext context);
    void set_headers(const QStringList& titles);

    const std::vector<TrackPtr>& rows() const { return rows_; }
    TrackPtr track(int row) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The parts of a cell, as the table shows them.
    QString text(int row, int column) const;
    QVariant foreground(int row, int column) const;
    QString tooltip(int row, int column) const;
    // 2 when the row's key is the key playing now, 1 for a harmonic match, 0 otherwise.
    int key_match(int row) const;

private:
    const PlaylistRecord* playlist_of(const TrackPtr& t) const;
    bool in_prep(const Track& t) const;

    std::vector<TrackPtr> rows_;
    std::shared_ptr<const Reasons> reasons_;
    std::shared_ptr<const PlaylistRecords> playlists_;
    FillContext ctx_;
    QStringList headers_;
};

// The rows in display order for a header sort on column 1 (BPM), 2 (key) or 3 (plays): rows with
// a value first, by that value (stable in both directions), then the rest in their own order.
// No column keeps the incoming order.
std::vector<TrackPtr> sorted_rows(const std::vector<TrackPtr>& rows, std::optional<int> column, bool descending);

}  // namespace quarlo
