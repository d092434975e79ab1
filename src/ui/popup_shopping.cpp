// The shopping list: the songs of an opened online playlist matched, a few at a time between
// turns of the event loop, against the DJ's files and the Telegram songs, and shown as one list
// of owned, downloadable and missing songs with its summary and the bulk-download button.
#include "online/names.h"
#include "text/textutil.h"
#include "ui/outside_match.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "util/codepoints.h"

#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <unordered_set>

namespace quarlo {

using namespace ui;

namespace {

// Matches an opened playlist in batches, then shows it as a list with totals. on_sp_tracks puts
// one SpBuild in _sp_build and queues _sp_build_step, which queues itself again until the songs
// run out and then fills the table. A build stops quietly once its number differs from
// _sp_track_req or sp_mode is empty. The summary and the bulk button must follow fill, since both
// count unsorted, which fill replaces.
constexpr std::size_t STEP_SONGS = 25;
// Caps only the approximate-match text; the ✅ and the origin mark are added afterwards, so a
// finished reason can be longer.
constexpr qsizetype REASON_LIMIT = 70;

}  // namespace

// A shopping list being built.
struct SpBuild {
    int no = -1;
    PlaylistEntry pl;
    PlaylistSongs songs;
    // The next song to match; it moves on only at the end of a batch.
    std::size_t i = 0;
    std::vector<TrackPtr> rows;
    std::shared_ptr<Reasons> reasons = std::make_shared<Reasons>();
    // Raw pointers are enough here, as rows holds every song whose pointer is kept.
    std::unordered_set<const Track*> seen;
    std::optional<std::pair<QStringList, QStringList>> origin_words;
    // An index into rows, not songs; the two drift apart once a duplicate is dropped.
    std::optional<std::size_t> origin_row;
};

void SearchPopup::on_sp_tracks(int no, const PlaylistEntry& playlist, const PlaylistSongs& songs, const QString& error) {
    if (no != _sp_track_req || !sp_mode) return;
    const QString icon = SRC_ICON.value(playlist.src);
    if (!error.isEmpty()) {
        _set_sp_status(icon + QLatin1Char(' ') + error);
        return;
    }
    if (songs.empty()) {
        _set_sp_status(icon + QStringLiteral(" הפלייליסט ריק"));
        return;
    }
    auto b = std::make_shared<SpBuild>();
    b->no = no;
    b->pl = playlist;
    b->songs = songs;
    if (_sp_origin) {
        // Split once here, not per song. The stored pair is title words first, then artist words,
        // the reverse of what split_song returns.
        const auto [artist, title] = world::split_song(*_sp_origin);
        b->origin_words = std::make_pair(title_words(title), artist_words(artist));
    }
    _sp_build = std::move(b);
    QTimer::singleShot(0, this, [this] { _sp_build_step(); });
}

void SearchPopup::_sp_build_step() {
    // This local copy keeps the build alive after _sp_build is cleared below.
    const std::shared_ptr<SpBuild> b = _sp_build;
    if (!b || b->no != _sp_track_req || !sp_mode) return;
    // With 60 songs the batches end at 25, 50 and 60, so the list appears on the third step.
    const std::size_t end = std::min(b->songs.size(), b->i + STEP_SONGS);
    for (std::size_t k = b->i; k < end; ++k) {
        const PlaylistSong& song = b->songs[k];
        auto [row, approximate] = match_song(song.artist, song.title);
        // Two playlist songs that match the same row show it once, with the first one's reason.
        if (!b->seen.insert(row.get()).second) continue;
        b->rows.push_back(row);
        QString reason;
        if (approximate) reason = cp::left(QStringLiteral("≈ באותו שם · ברשימה: ") + song.artist, REASON_LIMIT);
        if (row->source == QLatin1String("local")) reason = QStringLiteral("✅") + reason;
        if (b->origin_words && !b->origin_words->first.isEmpty() && !b->origin_row &&
            playlists::same_song(song, b->origin_words->first, b->origin_words->second)) {
            b->origin_row = b->rows.size() - 1;
            // Trimming drops the leading blanks when there was no earlier reason.
            reason = (reason + QStringLiteral("   ⬅ מכאן הגעת")).trimmed();
        }
        if (!reason.isEmpty()) b->reasons->set(row, reason);
    }
    b->i = end;
    const QString icon = SRC_ICON.value(b->pl.src);
    if (end < b->songs.size()) {
        status->setText(icon + QStringLiteral(" בודק מה יש לך… ") + QString::number(end) + QLatin1Char('/') +
                        QString::number(b->songs.size()));
        QTimer::singleShot(0, this, [this] { _sp_build_step(); });
        return;
    }
    _sp_build = nullptr;
    // Set before fill, which reads sp_mode for the shopping-list look and the count label.
    sp_mode = QStringLiteral("list");
    reasons = b->reasons;
    fill(b->rows);
    if (b->origin_row) {
        // fill may sort the rows, so the origin is found again by pointer rather than by its index
        // in rows.
        const Track* origin = b->rows[*b->origin_row].get();
        for (std::size_t r = 0; r < results.size(); ++r)
            if (results[r].get() == origin) {
                _select_row(int(r));
                table->scrollTo(model->index(int(r), 0), QAbstractItemView::PositionAtCenter);
                break;
            }
    }
    _sp_list_name = b->pl.name.isEmpty() ? QStringLiteral("הפלייליסט") : b->pl.name;
    _sp_list_icon = icon;
    _sp_refresh_summary();
    _update_bulk_button();
}

void SearchPopup::_sp_refresh_summary() {
    std::int64_t have = 0, tg = 0, miss = 0;
    // Counts rows, not playlist songs: 60 songs with two duplicates add up to 58 at most.
    for (const TrackPtr& t : unsorted) {
        if (t->source == QLatin1String("local")) ++have;
        else if (t->source == QLatin1String("telegram")) ++tg;
        else if (t->source == QLatin1String("world")) ++miss;
    }
    _set_sp_status(_sp_list_icon + QLatin1Char(' ') + _sp_list_name + QStringLiteral("  ·  ✅ יש לך ") +
                   QString::number(have) + QStringLiteral("  ·  📥 בטלגרם ") + QString::number(tg) +
                   QStringLiteral("  ·  ❌ חסרים ") + QString::number(miss) + QStringLiteral("  ·  Esc חזרה"));
}

void SearchPopup::_update_bulk_button() {
    std::int64_t tg = 0;
    // Outside the finished list the count stays 0, which hides the button.
    if (sp_mode == QStringLiteral("list"))
        tg = std::count_if(unsorted.begin(), unsorted.end(),
                           [](const TrackPtr& t) { return t->source == QLatin1String("telegram"); });
    if (tg > 0 && telegram) {
        bulk_btn->setText(QStringLiteral("📥 הורד את כל ") + QString::number(tg) + QStringLiteral(" מטלגרם"));
        bulk_btn->show();
    } else {
        bulk_btn->hide();
    }
}

}  // namespace quarlo
