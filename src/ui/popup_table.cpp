// The result table: filling it with a view's songs, the header sort and the header titles.
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QFont>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>
#include <algorithm>
#include <unordered_set>

namespace quarlo {

using namespace ui;

std::vector<TrackPtr> SearchPopup::_sorted(const std::vector<TrackPtr>& rows) const {
    return sorted_rows(rows, sort_col, sort_desc);
}

void SearchPopup::fill(std::vector<TrackPtr> rows) {
    forget_marked();  // other rows, or the same ones re-sorted with one picked: nothing marked
    unsorted = std::move(rows);
    results = _sorted(unsorted);

    FillContext ctx;
    ctx.dim = QColor(CHAMP);
    ctx.many_groups = telegram && telegram->group_count && telegram->group_count() > 1;
    if (const TrackPtr playing = playing_track()) ctx.play_key = playing->key;
    ctx.prep_added = prep_added_today();
    ctx.shopping_list = sp_mode == QStringLiteral("list");
    model->set_rows(results, reasons, sp_records, std::move(ctx));

    update_headers();
    if (!results.empty()) {
        _select_row(0);
        table->scrollToTop();
    }
}

int SearchPopup::current_row() const {
    const QModelIndex current = table->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void SearchPopup::drop_rows(const std::vector<TrackPtr>& gone, int row) {
    std::unordered_set<const Track*> ids;
    for (const TrackPtr& t : gone) ids.insert(t.get());
    std::vector<TrackPtr> rest;
    for (const TrackPtr& t : unsorted)
        if (!ids.count(t.get())) rest.push_back(t);
    fill(std::move(rest));
    if (!results.empty()) _select_row(std::min(std::max(row, 0), int(results.size()) - 1));
}

void SearchPopup::update_headers() {
    QStringList titles = COLS;
    titles[COL_SONG] = _count_label();
    // Fitted to the column here: the header's own cutting measures with the widget's font, not
    // the section's smaller one, and lets a long title run past the column, losing its start.
    // A hidden header has no width of its own yet; showing it resizes the column, which fits it.
    if (const QHeaderView* header = table->horizontalHeader(); header->isVisible()) {
        QFont font = header->font();
        font.setPixelSize(HEADER_FONT_PX);
        titles[COL_SONG] = fitted_title(titles[COL_SONG], QFontMetrics(font),
                                        header->sectionSize(COL_SONG) - 2 * HEADER_PADDING_PX);
    }
    if (sort_col) titles[*sort_col] += sort_desc ? QStringLiteral(" ▼") : QStringLiteral(" ▲");
    model->set_headers(titles);
}

void SearchPopup::on_header_click(int col) {
    if (col != COL_BPM && col != COL_KEY && col != COL_PLAYS) return;
    if (sort_col != col) {
        sort_col = col;
        sort_desc = false;
    } else if (!sort_desc) {
        sort_desc = true;
    } else {
        sort_col.reset();
        sort_desc = false;
    }
    update_headers();
    const TrackPtr picked = selected_track();
    fill(unsorted);
    if (!picked) return;
    for (std::size_t r = 0; r < results.size(); ++r) {
        if (*results[r] == *picked) {
            _select_row(int(r));
            table->scrollTo(model->index(int(r), COL_SONG));
            return;
        }
    }
}

QString SearchPopup::_count_label() const {
    RowCounts c;
    c.rows = std::int64_t(results.size());
    for (const TrackPtr& t : results) {
        if (t->source == QLatin1String("local")) ++c.local;
        else if (t->source == QLatin1String("telegram")) ++c.telegram;
        else if (t->source == QLatin1String("playlist")) c.playlists = true;
    }
    return count_label(c, telegram.has_value(), sp_mode == QStringLiteral("list"));
}

}  // namespace quarlo
