// The song now: which of the song on air and the last loaded song counts, the library song of the
// broadcast, and the song-now line under the search box.
#include "core/settings.h"
#include "library/library.h"
#include "text/textutil.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"

#include <QLabel>
#include <QTableView>

namespace quarlo {

using namespace ui;

// Decides whether the last loaded song or the broadcast reported by the nowplaying callback is the
// song now, and writes the line that says so. _load_wins makes the choice, and both _on_air and
// update_now_line follow it. _on_air turns the announced artist, title and path into a library
// song, remembering its latest lookup. on_now_playing redraws the line on a broadcast change and,
// in a visible window, refills the results.
TrackPtr SearchPopup::last_loaded() { return _last_loaded ? library.fresh(_last_loaded) : nullptr; }

void SearchPopup::set_last_loaded(TrackPtr t) {
    // Must come before the move, which leaves t null and would make the time 0.0 for every song.
    _loaded_at = t ? clock() : 0.0;
    _last_loaded = std::move(t);
}

bool SearchPopup::_load_wins() {
    if (!_last_loaded) return false;
    QString how = settings.text("now_source");
    if (how.isEmpty()) how = QStringLiteral("auto");
    if (how == QStringLiteral("load")) return true;
    const std::optional<OnAir> np = nowplaying ? std::optional<OnAir>(nowplaying()) : std::nullopt;
    if (how == QStringLiteral("broadcast")) return !np || !np->connected || np->title.isEmpty();
    // Reached for "auto" and any other value: the later event wins. Loaded at 200 against on air
    // since 180 picks the loaded song; a tie picks the broadcast.
    return _loaded_at > (np ? np->since : 0.0);
}

TrackPtr SearchPopup::_on_air() {
    if (!nowplaying) return nullptr;
    const OnAir np = nowplaying();
    if (np.title.isEmpty() || _load_wins()) return nullptr;
    auto key = std::make_tuple(np.artist, np.title, np.path);
    // A failed lookup is kept as null too, so a song the library lacks is not searched again until
    // the announcement changes.
    if (_playing_cache.first != key) {
        TrackPtr found = np.path.isEmpty() ? nullptr : library.by_path(np.path);
        if (!found) found = library.find_playing(np.artist, np.title);
        _playing_cache = {std::move(key), std::move(found)};
    }
    return _playing_cache.second;
}

QString SearchPopup::_bpm_key_html(const TrackPtr& t) { return t ? bpm_key_html(t->bpm, t->key) : QString(); }

void SearchPopup::update_now_line() {
    static const QString rlm = QStringLiteral("\u200F");
    const QString bright = QStringLiteral("<span style='color:") + BRIGHT + QStringLiteral("'>");
    const std::optional<OnAir> np = nowplaying ? std::optional<OnAir>(nowplaying()) : std::nullopt;
    const bool newer = _load_wins();
    QString text;
    if (np && !np->title.isEmpty() && !newer) {
        // The broadcast song: the library's copy with its BPM and key, or, for a song the library
        // does not have, the announced title alone.
        TrackPtr song = _on_air();
        if (song) song = library.fresh(song);
        const QString name = song ? song->display : textutil::clean_display(textutil::fix_visual(np->title));
        text = rlm + QStringLiteral("▶ השיר שמתנגן עכשיו: ") + bright + escaped(name) + QStringLiteral("</span>") +
               _bpm_key_html(song);
    } else if (np && np->connected && !newer) {
        text = rlm + QStringLiteral("▶ השיר שמתנגן עכשיו: מחכה להחלפת שיר ב-Traktor…");
    } else if (const TrackPtr song = last_loaded()) {
        text = rlm + QStringLiteral("השיר האחרון שטענת: ") + bright + escaped(song->display) +
               QStringLiteral("</span>") + _bpm_key_html(song);
        if (!(np && np->connected))
            text += QStringLiteral("  <span style='color:") + MUTED + QStringLiteral("'>(Broadcast כבוי)</span>");
    } else {
        text = rlm + QStringLiteral("▶ השיר שמתנגן עכשיו: לא ידוע — הדלק Broadcast ב-Traktor");
    }
    now_line->setText(text);
}

void SearchPopup::on_now_playing(const QString& artist, const QString& title) {
    // The arguments are not needed, since update_now_line asks nowplaying itself.
    Q_UNUSED(artist)
    Q_UNUSED(title)
    update_now_line();
    if (!isVisible()) return;
    if (reasons->empty()) update_status();
    if (results.empty()) return;
    // Read before fill changes the table. The same row number is selected again, not necessarily
    // the same song, and only if the list still reaches that far.
    const int row = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
    fill(unsorted);
    if (row >= 0 && std::size_t(row) < results.size()) _select_row(row);
}

}  // namespace quarlo
