// The playlist views: their state, the numbered requests to the playlist sources, the answers
// that list playlists with their status line, and Enter, Esc and pasted links inside the views.
// Every answer names the request it answers; one that is no longer awaited is dropped.
#include "online/names.h"
#include "text/counts.h"
#include "text/textutil.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTableView>
#include <algorithm>

namespace quarlo {

using namespace ui;

// A shopping list put aside while one of its missing songs is searched.
struct SpStash {
    // Copied from unsorted, the order before any sorting, and handed back to fill on return.
    std::vector<TrackPtr> rows;
    // Shared with the window rather than copied; a null one is replaced by an empty set when the
    // list comes back.
    std::shared_ptr<const Reasons> reasons;
    QString status;
    std::vector<TrackPtr> playlists;
    QString playlists_status;
    TrackPtr origin;
    // The search text that exit_spotify will put back in the box once the restored view is left.
    QString ret;
    // The current row in the displayed order, or -1 for none.
    int row = -1;
    std::optional<QString> src;
    QStringList checked;
    std::vector<TrackPtr> mine;
};

namespace {

const QString PLACEHOLDER = QStringLiteral("חפש שיר, אמן או רמיקס…");

// Blocking the signals keeps textChanged from firing, so whatever listens to typing does not react
// to a text set by the program.
void set_quietly(QLineEdit* edit, const QString& text) {
    const QSignalBlocker block(edit);
    edit->setText(text);
}

// Replaces the text of a known key in place and appends a new one, so the entries stay in the
// order their keys first came. _playlists_status relies on that when it reads the first note.
void put(SourceTexts& texts, const QString& key, const QString& text) {
    for (auto& [k, v] : texts)
        if (k == key) {
            v = text;
            return;
        }
    texts.emplace_back(key, text);
}

// The pointer leads into texts and holds only until that list changes; null means the key has no
// text.
const QString* text_for(const SourceTexts& texts, const QString& key) {
    for (const auto& [k, v] : texts)
        if (k == key) return &v;
    return nullptr;
}

}  // namespace

// --- state and requests ---

void SearchPopup::_set_src_checked(const QStringList& keys) {
    // Every button is set, so those not named are switched off and an empty list clears them all.
    for (auto& [key, button] : src_btns) button->setChecked(keys.contains(key));
}

// Ends every playlist view and whatever it was waiting for: with _sp_req empty and _sp_track_req
// at -1, no late answer matches a request. It also drops _sp_stash, so a caller that wants to keep
// one must set it afterwards. _sp_return_query is left alone.
void SearchPopup::_reset_spotify() {
    sp_mode.reset();
    pl_src.reset();
    _sp_req.clear();
    _sp_pending.clear();
    _sp_track_req = -1;
    _sp_found.clear();
    _sp_notes.clear();
    _sp_errors.clear();
    _sp_last_query.reset();
    _sp_playlists.clear();
    _sp_playlists_status.clear();
    _sp_all_mine.clear();
    _sp_status.clear();
    _sp_origin = nullptr;
    _sp_stash = nullptr;
    _sp_build = nullptr;
    _bulk_confirm.reset();
    _bulk_confirm_text.clear();
    _set_src_checked({});
    bulk_btn->hide();
    edit->setPlaceholderText(PLACEHOLDER);
}

void SearchPopup::exit_spotify() {
    const QString back = _sp_return_query;
    _reset_spotify();
    // Set quietly because run_search is called directly below; the views are reset first, so that
    // the search runs with sp_mode already unset.
    set_quietly(edit, back);
    set_mode(QStringLiteral("search"));
    run_search();
    update_status();
}

void SearchPopup::_set_sp_status(const QString& text) {
    _sp_status = text;
    update_status();
}

// Makes the given numbers the only ones awaited and forgets earlier results, so answers to older
// requests are dropped. The numbers come from calls already made to the sources, so an answer has
// to arrive after this has recorded its number.
void SearchPopup::_sp_request(const std::vector<std::pair<QString, int>>& numbers) {
    _sp_req.clear();
    _sp_pending.clear();
    for (const auto& [key, no] : numbers) {
        _sp_req.insert(no);
        _sp_pending[no] = key;
    }
    _sp_found.clear();
    _sp_notes.clear();
    _sp_errors.clear();
}

void SearchPopup::sp_search(const QString& text) {
    const QString key = pl_src.value_or(QString());
    const auto it = sources.find(key);
    if (it == sources.end() || !it->second) return;
    _sp_last_query = text;
    // Without an origin song, _playlists_status uses the wording of a text search instead of
    // "playlists with this song".
    _sp_origin = nullptr;
    _sp_request({{key, it->second->search_style(text)}});
    _set_sp_status(SRC_ICON.value(key) + QStringLiteral(" מחפש פלייליסטים של '") + text + QStringLiteral("' ב-") +
                   SRC_LABEL.value(key) + QStringLiteral("…"));
}

void SearchPopup::open_sp_playlist(const PlaylistEntry& entry) {
    const auto it = sources.find(entry.src);
    if (it == sources.end() || !it->second) return;
    // One number is kept, so opening another playlist replaces the one being awaited.
    _sp_track_req = it->second->open_playlist(entry);
    // Built while the songs are fetched, so that they are matched by words, not by scans.
    _prepare_outside();
    _set_sp_status(SRC_ICON.value(entry.src) + QStringLiteral(" טוען את ") +
                   (entry.name.isEmpty() ? QStringLiteral("הפלייליסט") : entry.name) + QStringLiteral("…"));
}

// --- playlist rows ---

TrackPtr SearchPopup::_playlist_row(const SpEntry& e) {
    // Dresses the playlist as a track, so the song table can show it: source "deezer" and id "42"
    // give the path "deezer:42", with the name as title and the owner as artist. The source
    // "playlist" is what the key handlers test to tell such rows from songs.
    Track t{.path = e.pl.src + QLatin1Char(':') + e.pl.id, .title = e.pl.name, .artist = e.pl.owner,
            .source = QStringLiteral("playlist")};
    t.finalize();
    auto row = std::make_shared<const Track>(std::move(t));
    _sp_entries[row] = e;
    // The map is made with the first row and shared with sp_records, so rows added later are seen
    // there too. A total of 0 or less is stored as unknown.
    if (!_sp_record_map) {
        _sp_record_map = std::make_shared<PlaylistRecords>();
        sp_records = _sp_record_map;
    }
    (*_sp_record_map)[row] = PlaylistRecord{e.pl.src, e.pl.name, e.pl.owner,
                                            e.pl.total > 0 ? std::optional<std::int64_t>(e.pl.total) : std::nullopt,
                                            e.pl.followers};
    return row;
}

// Null for a row that is not a known playlist. The pointer leads into _sp_entries and must not be
// kept past _forget_playlist_rows.
const SpEntry* SearchPopup::sp_entry(const TrackPtr& row) const {
    const auto it = _sp_entries.find(row);
    return it == _sp_entries.end() ? nullptr : &it->second;
}

void SearchPopup::_forget_playlist_rows() {
    _sp_entries.clear();
    // Dropped rather than emptied: the next _playlist_row starts a new map.
    _sp_record_map = nullptr;
    sp_records = nullptr;
}

// --- answers ---

void SearchPopup::on_sp_playlists(int no, const PlaylistEntries& found, const QString& error, const QString& note) {
    // Ignores an answer to a replaced request, and any answer after the views were left.
    if (!_sp_req.count(no) || !sp_mode) return;
    // Removed before the status is built, because _playlists_status reports each number left in
    // _sp_req as still searching.
    _sp_req.erase(no);
    const auto pending = _sp_pending.find(no);
    const QString key = pending == _sp_pending.end() ? QString() : pending->second;
    if (!error.isEmpty()) {
        // An error is kept per source, so playlists found by the others stay listed beside it.
        put(_sp_errors, key, error);
    } else {
        for (const PlaylistEntry& e : found) _sp_found.push_back(SpEntry{e, note});
        put(_sp_notes, key, note);
    }
    // Playlists that only match the artist go below the rest. The stable sort keeps the order of
    // arrival within both groups: artist A, song B, artist C, song D becomes B, D, A, C.
    std::stable_sort(_sp_found.begin(), _sp_found.end(), [](const SpEntry& a, const SpEntry& b) {
        return a.note != QLatin1String("artist") && b.note == QLatin1String("artist");
    });
    std::vector<TrackPtr> rows;
    rows.reserve(_sp_found.size());
    for (const SpEntry& e : _sp_found) rows.push_back(_playlist_row(e));
    const QString text = _playlists_status(rows);
    // Saved even when the view below does not change, so that Esc from a shopping list shows
    // answers that came in meanwhile.
    _sp_playlists = rows;
    _sp_playlists_status = text;
    // The full list of the user's own playlists, which on_sp_enter filters.
    if (key == QLatin1String("spotify") && note.startsWith(QLatin1String("mine:"))) _sp_all_mine = rows;
    // An open shopping list, or one being built, is not replaced by a late list of playlists.
    if (sp_mode == QStringLiteral("list") || _sp_build) return;
    sp_mode = QStringLiteral("playlists");
    reasons = std::make_shared<const Reasons>();
    fill(rows);
    _set_sp_status(text);
}

// Chooses the wording in order: nothing found, playlists holding a given song, the user's own
// playlists, then a text search. It needs rows already registered by _playlist_row, since it reads
// their source through sp_entry.
QString SearchPopup::_playlists_status(const std::vector<TrackPtr>& rows) const {
    const QString dot = QStringLiteral("  ·  ");
    QString pending;
    for (const int no : _sp_req) {
        const auto it = _sp_pending.find(no);
        pending += QStringLiteral(" · עוד מחפש ב-") + SRC_LABEL.value(it == _sp_pending.end() ? QString() : it->second) +
                   QStringLiteral("…");
    }
    QString errors;
    for (const auto& [src, text] : _sp_errors) errors += dot + SRC_ICON.value(src) + QLatin1Char(' ') + text;

    // A list of pairs keeps the sources in the order they first appear: deezer, spotify, deezer
    // gives deezer 2, spotify 1.
    std::vector<std::pair<QString, int>> groups;
    for (const TrackPtr& r : rows) {
        const SpEntry* e = sp_entry(r);
        const QString src = e ? e->pl.src : QString();
        auto g = std::find_if(groups.begin(), groups.end(), [&](const auto& p) { return p.first == src; });
        if (g == groups.end()) groups.emplace_back(src, 1);
        else ++g->second;
    }

    if (rows.empty()) {
        // With no rows, a search still running outranks an error, and an error outranks "nothing
        // found".
        if (!pending.isEmpty()) return QStringLiteral("מחפש…") + pending;
        if (!errors.isEmpty()) {
            // Each error was added with a leading separator; stripping spaces and middle dots from
            // both ends turns "  ·  X" into "X".
            qsizetype a = 0, b = errors.size();
            const auto trim = [](QChar c) { return c == QLatin1Char(' ') || c == QChar(0x00B7); };
            while (a < b && trim(errors[a])) ++a;
            while (b > a && trim(errors[b - 1])) --b;
            return errors.mid(a, b - a);
        }
        return QStringLiteral("לא נמצאו פלייליסטים — נסה מילים אחרות");
    }

    if (_sp_origin) {
        QStringList parts;
        for (const auto& [src, n] : groups) {
            const QString* note = text_for(_sp_notes, src);
            // The note "artist" means this source had no playlist with the song itself, so its
            // count is of the artist's playlists.
            if (note && *note == QLatin1String("artist")) {
                QString who = world::main_artist(_sp_origin->artist);
                if (who.isEmpty()) who = QStringLiteral("האמן");
                parts << SRC_ICON.value(src) + QStringLiteral(" אין פלייליסט עם השיר עצמו — ") + QString::number(n) +
                             QStringLiteral(" של ") + who;
            } else {
                parts << SRC_ICON.value(src) + QLatin1Char(' ') + QString::number(n) + QStringLiteral(" עם השיר");
            }
        }
        return QStringLiteral("פלייליסטים עם ") + _sp_origin->display + QStringLiteral(":  ") + parts.join(dot) +
               pending + errors + dot + QStringLiteral("Enter פותח");
    }

    const QString note = _sp_notes.empty() ? QString() : _sp_notes.front().second;
    if (note.startsWith(QLatin1String("mine:"))) {
        // The number after "mine:" counts followed playlists that cannot be read: "mine:3" gives 3
        // and adds "(+3 …)", while 0 or no number adds nothing.
        const int hidden = note.mid(5).toInt();
        const QString extra = hidden != 0 ? QStringLiteral("  (+") + QString::number(hidden) +
                                                QStringLiteral(" שאתה רק עוקב אחריהם — ספוטיפיי לא מאפשר לקרוא אותם)")
                                          : QString();
        return QStringLiteral("🟢 ") +
               (rows.size() == 1 ? QStringLiteral("הפלייליסט היחיד שלך")
                                 : QString::number(rows.size()) + QStringLiteral(" הפלייליסטים שלך")) +
               extra + dot +
               QStringLiteral("כתוב + Enter לסינון · Enter פותח");
    }
    // groups has an entry here, because an empty rows has already returned.
    const QString key = pl_src.value_or(groups.front().first);
    const QString extra = note.isEmpty() ? QString() : QStringLiteral(" (חיפשתי '") + note + QStringLiteral("')");
    const QString order = key == QLatin1String("deezer") ? QStringLiteral(", הכי נעקבים למעלה") : QString();
    return SRC_ICON.value(key) + QLatin1Char(' ') +
           counts::of(std::int64_t(rows.size()), QStringLiteral("פלייליסט אחד"), QStringLiteral("פלייליסטים")) +
           QStringLiteral(" ל-'") +
           _sp_last_query.value_or(QString()) + QLatin1Char('\'') + extra + order + dot +
           QStringLiteral("Enter פותח · Esc חזרה") + errors;
}

void SearchPopup::_restore_stash() {
    // Taken out of the member first, so a stash is restored once and a second Esc does not find it
    // again.
    const std::shared_ptr<SpStash> s = std::move(_sp_stash);
    _sp_stash = nullptr;
    if (!s) return;
    set_quietly(edit, QString());
    sp_mode = QStringLiteral("list");
    pl_src = s->src;
    _set_src_checked(s->checked);
    _sp_return_query = s->ret;
    _sp_playlists = s->playlists;
    _sp_playlists_status = s->playlists_status;
    _sp_all_mine = s->mine;
    _sp_origin = s->origin;
    // An empty query matches the box just cleared, so Enter acts on the selected row instead of
    // counting as a new search.
    _sp_last_query = QString();
    reasons = s->reasons ? s->reasons : std::make_shared<const Reasons>();
    fill(s->rows);
    // Checked against the list as refilled, since the remembered row is only a position.
    if (s->row >= 0 && s->row < int(results.size())) {
        _select_row(s->row);
        table->scrollTo(model->index(s->row, 0));
    }
    _sp_status = s->status;
    _update_bulk_button();
    _sp_refresh_summary();
}

// --- Enter, Esc and links ---

void SearchPopup::on_escape() {
    // Each Esc undoes one layer: the bulk confirmation, then a shopping list back to its
    // playlists, then the playlist view, then a search for a missing song, and last the window
    // itself.
    if (_bulk_confirm) {
        _bulk_confirm.reset();
        update_status();
        return;
    }
    if (sp_mode == QStringLiteral("list") && !_sp_playlists.empty()) {
        _sp_build = nullptr;
        // Stops waiting for the songs of the list being left, along with the build dropped above.
        _sp_track_req = -1;
        sp_mode = QStringLiteral("playlists");
        reasons = std::make_shared<const Reasons>();
        fill(_sp_playlists);
        bulk_btn->hide();
        _sp_status = _sp_playlists_status;
        update_status();
        return;
    }
    if (sp_mode) {
        exit_spotify();
        return;
    }
    // Reached only outside the views, because on_sp_enter resets sp_mode when it puts a list
    // aside.
    if (_sp_stash) {
        _restore_stash();
        return;
    }
    hide_popup();
}

void SearchPopup::sp_playlists_for(const TrackPtr& track, const QStringList& keys) {
    if (!track || keys.isEmpty()) return;
    QStringList ready;
    for (const QString& key : keys) {
        const auto it = sources.find(key);
        // Only sources that exist and are configured are asked. If none is, setup is requested for
        // the first key alone.
        if (it != sources.end() && it->second && it->second->configured()) ready << key;
    }
    if (ready.isEmpty()) {
        Q_EMIT sourceSetupRequested(keys.front());
        return;
    }
    // One ready source is passed as the source of the view; with several, none is.
    _enter_common(ready.size() == 1 ? std::optional<QString>(ready.front()) : std::nullopt, ready);
    sp_mode = QStringLiteral("playlists");
    edit->setPlaceholderText(QStringLiteral("Enter פותח פלייליסט · Esc חזרה לחיפוש"));
    _sp_origin = track;
    _sp_last_query = QString();
    std::vector<std::pair<QString, int>> numbers;
    for (const QString& key : ready) numbers.emplace_back(key, sources.at(key)->playlists_with_song(track));
    _sp_request(numbers);
    QString icons;
    for (const QString& key : ready) icons += SRC_ICON.value(key);
    _set_sp_status(icons + QStringLiteral(" מחפש פלייליסטים שיש בהם את ") + track->display +
                   QStringLiteral("… (כמה שניות)") +
                   (ready.size() < keys.size() ? QStringLiteral("  (יוטיוב עוד לא מחובר)") : QString()));
}

void SearchPopup::open_link(const QString& key, const QString& pid) {
    if (!_src_ready(key)) return;
    // Read before _enter_common, which may change the mode. Coming from the search, the return
    // text is then emptied, so leaving the view gives an empty box.
    const bool from_search = !sp_mode;
    _enter_common(key, {key});
    if (from_search) _sp_return_query.clear();
    edit->setPlaceholderText(QStringLiteral("Esc חזרה"));
    _sp_last_query = QString();
    open_sp_playlist(PlaylistEntry{.src = key, .id = pid});
}

// Returns true when Enter is dealt with, even if nothing happened. False is left for a telegram
// row, which key_press then downloads.
bool SearchPopup::on_sp_enter() {
    const QString text = edit->text().trimmed();
    const bool spotify = pl_src == QStringLiteral("spotify");
    // Changed text means a new search or filter, and unchanged text means acting on the selected
    // row. Empty text counts as a change only for spotify: after "rock", clearing the box and
    // pressing Enter brings back all the user's playlists.
    if (text != _sp_last_query.value_or(QString()) && (!text.isEmpty() || spotify)) {
        if (spotify) {
            _sp_last_query = text;
            const QString q = textutil::normalize(text);
            std::vector<TrackPtr> rows;
            // Starts from the full list, so a second filter replaces the first rather than
            // narrowing it.
            for (const TrackPtr& r : _sp_all_mine) {
                const SpEntry* e = sp_entry(r);
                if (q.isEmpty() || textutil::normalize(e ? e->pl.name : QString()).contains(q)) rows.push_back(r);
            }
            // A filter is a list of its own: a shopping list built meanwhile would not match it.
            _sp_build = nullptr;
            _sp_track_req = -1;
            sp_mode = QStringLiteral("playlists");
            reasons = std::make_shared<const Reasons>();
            fill(rows);
            // Esc from a playlist opened here returns to the filtered list.
            _sp_playlists = rows;
            return true;
        }
        // With no single source chosen, typed text starts no search and Enter goes on to the
        // selected row.
        if (pl_src) {
            sp_search(text);
            return true;
        }
    }
    const TrackPtr t = selected_track();
    if (!t) return true;
    if (t->source == QLatin1String("playlist")) {
        if (const SpEntry* e = sp_entry(t)) open_sp_playlist(e->pl);
        return true;
    }
    // A missing song of a shopping list: the whole view is put aside, and the search box is filled
    // with the song so that Esc can bring the list back.
    if (t->source == QLatin1String("world") && sp_mode == QStringLiteral("list")) {
        auto s = std::make_shared<SpStash>();
        s->rows = unsorted;
        s->reasons = reasons;
        s->status = _sp_status;
        s->playlists = _sp_playlists;
        s->playlists_status = _sp_playlists_status;
        s->origin = _sp_origin;
        s->ret = _sp_return_query;
        s->row = table->currentIndex().isValid() ? table->currentIndex().row() : -1;
        s->src = pl_src;
        for (const QString& key : SRC_KEYS)
            if (const auto it = src_btns.find(key); it != src_btns.end() && it->second->isChecked()) s->checked << key;
        s->mine = _sp_all_mine;
        // Runs after everything is copied, since it clears those members, and before _sp_stash is
        // set, since it would drop that too.
        _reset_spotify();
        _sp_stash = std::move(s);
        // Set without blocking signals, unlike set_quietly, so textChanged reaches its listeners.
        edit->setText((world::main_artist(t->artist) + QLatin1Char(' ') + world::core_title(t->title)).trimmed());
        show_message(QStringLiteral("מחפש את השיר החסר · Esc חוזר לרשימת הקניות"));
        return true;
    }
    return t->source != QLatin1String("telegram");
}

}  // namespace quarlo
