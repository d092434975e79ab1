// The window's part of deck loading: the offer to keep a dropped spot, the Tag-List row, and the
// songs sent to the preparation list today.
#include "library/library.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QDate>
#include <QLabel>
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
    for (const TrackPtr& t : tracks) prep_added.insert(library::path_key(t->path));
}

void SearchPopup::request_prep() {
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
