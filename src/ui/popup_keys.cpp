// The keys of the search window, taken from the search box before it sees them, the mouse drag of
// rows out of the table, and the row selection the keys move.
#include "core/settings.h"
#include "online/names.h"
#include "text/bidi.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace quarlo {

using namespace ui;

// Routes watched events before their widgets get them: mouse events of the table's viewport, key
// presses of the search box, and resizes of the status label, which call _refit_status and still
// go on to the label. A handler that returns true swallows the event, and false leaves it to the
// widget. A drag runs from a point stored in _press to a manualDrag signal, while keys end in
// selection moves, downloads, deletions or a deckRequested signal. Both paths take their songs
// from the row selection helpers below, which fall back to the current row when nothing is
// selected.
bool SearchPopup::eventFilter(QObject* obj, QEvent* ev) {
    if (table && obj == table->viewport()) return viewport_event(*ev);
    if (obj == edit && ev->type() == QEvent::KeyPress) return key_press(static_cast<QKeyEvent&>(*ev));
    if (obj == status && ev->type() == QEvent::Resize) _refit_status();
    return QWidget::eventFilter(obj, ev);
}

bool SearchPopup::viewport_event(QEvent& ev) {
    switch (ev.type()) {
    case QEvent::MouseButtonPress: {
        const auto& me = static_cast<QMouseEvent&>(ev);
        if (me.button() != Qt::LeftButton) return false;
        const QPoint p = me.position().toPoint();
        // Only a press in the song column arms a drag; a press elsewhere clears an older point.
        // Returning false either way keeps the table's own click handling.
        if (table->columnAt(p.x()) == COL_SONG) _press = p;
        else _press.reset();
        return false;
    }
    case QEvent::MouseMove: {
        const auto& me = static_cast<QMouseEvent&>(ev);
        if (!_press || !(me.buttons() & Qt::LeftButton)) return false;
        // manhattanLength is |dx| + |dy|: with a threshold of 10, a move of 6 and 3 pixels is
        // still a click, and 6 and 4 starts the drag.
        if ((me.position().toPoint() - *_press).manhattanLength() < QApplication::startDragDistance()) return false;
        // Cleared before the signal or message, so one press gives at most one of them; later
        // moves stop at the _press test.
        _press.reset();
        std::vector<TrackPtr> local;
        for (const TrackPtr& t : selected_tracks())
            if (t->source == QLatin1String("local")) local.push_back(t);
        if (!local.empty()) Q_EMIT manualDrag(local);
        else show_message(QStringLiteral("אפשר לגרור לדק רק שירים שנמצאים במחשב."));
        return true;
    }
    case QEvent::MouseButtonRelease:
        _press.reset();
        return false;
    default:
        return false;
    }
}

// Returns true to keep a key from the search box. The combinations and Delete are tested before
// the switch, whose default hands every other key to the box.
bool SearchPopup::key_press(QKeyEvent& ev) {
    const int key = ev.key();
    const bool shift = ev.modifiers() & Qt::ShiftModifier;
    if (is_combo(ev, QStringLiteral("Z"))) {
        pin->toggle();
        return true;
    }
    if (is_combo(ev, QStringLiteral("D"))) {
        // Taken in every view, so that no other keyboard layout's letter reaches the search box.
        if (sp_mode == QStringLiteral("list")) ask_bulk_download();
        return true;
    }
    if (is_combo(ev, QStringLiteral("A"))) {
        // Runs before results is read, because a search started here can replace the rows.
        search_now_if_typed();
        if (results.empty()) return true;
        table->selectAll();
        const auto local = std::count_if(results.begin(), results.end(),
                                         [](const TrackPtr& t) { return t->source == QLatin1String("local"); });
        // The message counts the local songs only, although every row is selected: 12 rows with 9
        // local ones show 9.
        show_marked(local);
        return true;
    }
    // Delete acts on songs only where it has nothing to delete in the box: no selected text and
    // the cursor at the end. With "abc" and the cursor after "b" it falls through to the switch
    // and removes the "c".
    if (key == Qt::Key_Delete && !(ev.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        !edit->hasSelectedText() && edit->cursorPosition() == edit->text().size()) {
        std::vector<TrackPtr> local;
        for (const TrackPtr& t : selected_tracks())
            if (t->source == QLatin1String("local")) local.push_back(t);
        if (local.empty())
            if (TrackPtr t = selected_track(); t && t->source == QLatin1String("local")) local.push_back(t);
        delete_tracks(local);
        return true;
    }
    switch (key) {
    case Qt::Key_Up:
        if (shift) request_prep();
        else move_selection(-1);
        return true;
    case Qt::Key_Down:
        if (shift) extend_selection_down();
        else move_selection(1);
        return true;
    case Qt::Key_PageDown:
        // false stops at the ends instead of wrapping: PageUp from row 4 of 30 lands on row 0, not
        // on row 24.
        move_selection(10, false);
        return true;
    case Qt::Key_PageUp:
        move_selection(-10, false);
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
        if (!shift) return false;
        deck_request(key == Qt::Key_Right);
        return true;
    case Qt::Key_Escape:
        on_escape();
        return true;
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        // Tab is consumed inside a playlist view too, so focus stays in the search box; only the
        // mode change is skipped there.
        if (!sp_mode) cycle_mode(key == Qt::Key_Backtab || shift);
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
        // A bulk download waiting for its confirmation takes Enter before anything else.
        if (_bulk_confirm) {
            start_bulk_download();
            return true;
        }
        // The search box never receives Enter; on a song of this computer it does nothing.
        if (sp_mode && on_sp_enter()) return true;
        search_now_if_typed();
        const TrackPtr t = selected_track();
        if (t && t->source == QLatin1String("world")) {
            edit->setText((world::main_artist(t->artist) + QLatin1Char(' ') + world::core_title(t->title)).trimmed());
            return true;
        }
        // on_sp_enter returns false for a telegram row, which is how Enter in a playlist view also
        // reaches this download.
        if (t && t->source == QLatin1String("telegram")) download_row(t);
        return true;
    }
    default:
        return false;
    }
}

// Songs that are not on this computer end in a message. Otherwise the signal goes out with a deck
// number alone, even when no row is current, so its receiver has to find the song itself.
void SearchPopup::deck_request(bool right) {
    search_now_if_typed();
    const TrackPtr t = selected_track();
    if (t && t->source == QLatin1String("playlist")) {
        show_message(QStringLiteral("זה פלייליסט — Enter פותח אותו כרשימת קניות."));
        return;
    }
    if (t && t->source == QLatin1String("telegram")) {
        show_message(QStringLiteral("השיר הזה עוד לא אצלך — לחץ Enter להורדה, ואז Shift+חץ לדק."));
        return;
    }
    if (t && t->source == QLatin1String("world")) {
        show_message(telegram ? QStringLiteral("השיר הזה לא אצלך וגם לא בטלגרם — Enter מחפש אותו.")
                              : QStringLiteral("השיר הזה לא אצלך — Enter מחפש אותו."));
        return;
    }
    int deck = right ? 1 : 0;
    // Right gives 1 and left 0; "swap" mirrors them, so right becomes 1 - 1 = 0.
    if (settings.flag("swap")) deck = 1 - deck;
    Q_EMIT deckRequested(deck);
}

// --- row selection ---

TrackPtr SearchPopup::selected_track() const {
    const QModelIndex current = table->currentIndex();
    return current.isValid() ? model->track(current.row()) : nullptr;
}

std::vector<TrackPtr> SearchPopup::selected_tracks() const {
    std::vector<int> rows;
    for (const QModelIndex& i : table->selectionModel()->selectedRows()) rows.push_back(i.row());
    // selectedRows follows the order of selection, so rows marked as 5, 2, 9 are returned as 2, 5,
    // 9, the order on screen.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    std::vector<TrackPtr> out;
    for (int r : rows)
        if (TrackPtr t = model->track(r)) out.push_back(std::move(t));
    if (out.empty())
        if (TrackPtr t = selected_track()) out.push_back(std::move(t));
    return out;
}

// Replaces the whole selection and moves the current index with it, so selected_track and
// selected_tracks agree afterwards.
void SearchPopup::_select_row(int r) {
    table->selectionModel()->setCurrentIndex(model->index(r, 0),
                                             QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void SearchPopup::move_selection(int step, bool wrap) {
    _jd_keep = false;
    const long long n = static_cast<long long>(results.size());
    if (n == 0) return;
    const QModelIndex current = table->currentIndex();
    const long long r = current.isValid() ? current.row() : -1;
    long long target;
    // With no current row, any step down starts at the first row and any step up at the last.
    if (r < 0) target = step > 0 ? 0 : n - 1;
    else if (wrap) target = floor_mod(r + step, n);
    else target = std::clamp(r + step, 0LL, n - 1);
    _select_row(int(target));
    table->scrollTo(model->index(int(target), COL_SONG));
}

// Adds the row below to the selection and makes it current, keeping the rows already marked. The
// current row is selected first if it was not, so the marked block has no gap at its start.
void SearchPopup::extend_selection_down() {
    const int n = int(results.size());
    const QModelIndex current = table->currentIndex();
    const int r = current.isValid() ? current.row() : -1;
    if (n == 0 || r < 0) return;
    QItemSelectionModel* sel = table->selectionModel();
    if (!sel->isRowSelected(r, table->rootIndex()))
        sel->select(model->index(r, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    if (r + 1 >= n) return;
    const QModelIndex next = model->index(r + 1, 0);
    sel->setCurrentIndex(next, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    table->scrollTo(next);
    show_marked(sel->selectedRows().size());
}

void SearchPopup::show_marked(qsizetype count) {
    // The key and the list name each read whole inside the Hebrew line ("Shift+↑", not "↑+Shift").
    marked_text_ = bidi::rtl(QStringLiteral("סומנו ") + QString::number(count) +
                             QStringLiteral(" שירים  ·  Shift+↑ מוסיף אותם ל-Preparation"));
    // Holds the number of rows really selected, which can exceed count after Ctrl+A on a mixed
    // list.
    marked_rows_ = table->selectionModel()->selectedRows().size();
    status->setText(marked_text_);
}

void SearchPopup::forget_marked() {
    if (marked_text_.isEmpty()) return;
    // Compared before the text is cleared; a different message that has since taken the status
    // line is left in place.
    const bool shown = status->text() == marked_text_;
    marked_text_.clear();
    if (shown) update_status();
}

}  // namespace quarlo
