// The window's part of deck loading: the offer to keep a dropped spot, the Tag-List row, and the
// songs sent to the preparation list today.
#include "library/library.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QDate>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <algorithm>
#include <QPushButton>

namespace quarlo {

using namespace ui;

void SearchPopup::show_spot_offer() {
    offer_text->setText(pending_spot_text);
    offer_row->setVisible(!pending_spot_text.isEmpty());
}

void SearchPopup::show_tag_row(const QString& text, bool ask) {
    tag_text->setText(text);
    tag_yes->setVisible(ask);
    tag_no->setText(ask ? QStringLiteral("לא עכשיו") : QStringLiteral("הבנתי"));
    tag_row->show();
}

const QSet<QString>& SearchPopup::prep_added_today() {
    const QDate today = QDate::currentDate();
    if (today != _prep_day) {
        prep_added.clear();
        _prep_day = today;
    }
    return prep_added;
}

void SearchPopup::mark_prep_added(const std::vector<TrackPtr>& tracks) {
    prep_added_today();  // a new day starts with no marks
    for (const TrackPtr& t : tracks) prep_added.insert(library::path_key(t->path));
    if (!isVisible() || results.empty()) return;
    // Redraw with the marks, keeping the current row and the other selected rows.
    QItemSelectionModel* sel = table->selectionModel();
    const QModelIndex current_index = table->currentIndex();
    const int current = current_index.isValid() ? current_index.row() : -1;
    std::vector<int> rows;
    for (const QModelIndex& i : sel->selectedRows()) rows.push_back(i.row());
    std::sort(rows.begin(), rows.end());
    fill(unsorted);
    const int n = int(results.size());
    if (current >= 0 && current < n) _select_row(current);
    for (int r : rows)
        if (r != current && r >= 0 && r < n) sel->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
}

void SearchPopup::request_prep() {
    search_now_if_typed();
    const std::vector<TrackPtr> picked = selected_tracks();
    const bool any_local = std::any_of(picked.begin(), picked.end(),
                                       [](const TrackPtr& t) { return t->source == QLatin1String("local"); });
    if (!any_local) {
        show_message(telegram ? QStringLiteral("אין כאן שירים שנמצאים במחשב — שירים מטלגרם צריך להוריד קודם (Enter).")
                              : QStringLiteral("אין כאן שירים שנמצאים במחשב."));
        return;
    }
    Q_EMIT deckRequested(PREP);
}

}  // namespace quarlo
