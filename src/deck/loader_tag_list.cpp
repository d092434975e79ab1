// Rekordbox's preparation list, its Tag List, filled by Rekordbox's own keyboard commands on a
// worker thread: for each song a search typed into Rekordbox's search box, a fresh look that the
// list shows exactly one song, a click on it, a look that its row is selected, and the key the
// user gave to "Add selected tracks to Tag List". Every key, paste and click goes only to
// Rekordbox: the script stops as soon as another window is in front.
#include "deck/deck_loader.h"

#include "core/settings.h"
#include "deck/messages.h"
#include "library/track.h"
#include "look/screen_look.h"
#include "os/hotkeys.h"
#include "os/winutil.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QLabel>
#include <QPushButton>

namespace quarlo {

namespace {

// Raised when the DJ program is no longer the front window before a key, paste or click.
struct NotInFront {};

QString count_text(const std::optional<int>& n) { return n ? QString::number(*n) : QStringLiteral("None"); }

}  // namespace

bool DeckLoader::_rb_tag_start(const std::vector<TrackPtr>& songs) {
    // 1.
    if (!settings.flag("rb_tag_ready")) {
        popup.show_tag_row(deck::msg::tag_question(_rb_tag_label()));
        qCInfo(lcUi, "rekordbox tag list: key not confirmed yet, nothing sent");
        return false;
    }
    // 2.-3.
    popup.tag_row->hide();
    const std::optional<LookResult> view = _look();
    const std::optional<BrowserState> browser = view ? view->browser : std::nullopt;
    // 4.
    if (browser && browser->no_time) {
        qCInfo(lcUi, "rekordbox tag list: no Time column on screen, nothing sent");
        popup.show_tag_row(deck::msg::tag_no_time(), false);
        return false;
    }
    // 5.
    if (!browser || !browser->row) {
        Q_EMIT message(_off_screen() ? deck::msg::tag_off_screen() : deck::msg::tag_no_list());
        return false;
    }
    // 6.
    busy = true;
    tracks.assign(songs.begin(), songs.begin() + std::min<std::ptrdiff_t>(deck::TAG_LIST_MAX, std::ssize(songs)));
    orig = os.cursor_pos();
    popup.hide_popup(true);
    // 7.
    start_worker(QStringLiteral("rekordbox tag list"),
                 [this, songs = tracks, row0 = *browser->row, count0 = browser->count] { _rb_tag_script(songs, row0, count0); });
    return true;
}

QString DeckLoader::_rb_find_key() const { return os.rb_search_key(); }

QString DeckLoader::_rb_tag_key() const { return hotkeys::tag_key(settings, os); }

QString DeckLoader::_rb_tag_label() const { return hotkeys::label(_rb_tag_key()); }

QStringList DeckLoader::_rb_queries(const Track& t) { return deck::rb_queries(t); }

void DeckLoader::front_or_stop() {
    if (!os.traktor_in_front()) throw NotInFront{};
}

DeckLoader::ListState DeckLoader::_rb_list() {
    const std::optional<ScreenShot> shot = look.capture(os);
    if (!shot) return {};
    const std::optional<LookResult> view = look.analysis(*shot, false);
    if (!view || !view->browser) return {};
    return {view->browser->count, view->browser->row};
}

DeckLoader::ListState DeckLoader::_rb_search(const QString& q, std::optional<int> before) {
    ListState state;
    for (int attempt = 0; attempt < 2; ++attempt) {
        front_or_stop();
        os.press_keys(_rb_find_key());
        sleep_ms(300 + 300 * attempt);
        front_or_stop();
        if (!os.paste_text(q)) qCWarning(lcUi, "rekordbox tag list: the clipboard did not take the search text");
        sleep_ms(800);
        state = _rb_list();
        if (!before || *before <= 1 || state.first != before) return state;
        qCInfo(lcUi, "rekordbox tag list: search did not react, again");
    }
    return state;
}

bool DeckLoader::_rb_select(QPoint row) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        front_or_stop();
        os.click(row);
        sleep_ms(450 + 300 * attempt);
        std::optional<BrowserState> browser;
        if (const std::optional<ScreenShot> shot = look.capture(os))
            if (const std::optional<LookResult> view = look.analysis(*shot, false)) browser = view->browser;
        const std::optional<int> n = browser ? browser->count : std::nullopt;
        const std::optional<bool> selected = browser ? browser->selected : std::nullopt;
        if (n == 1 && selected == true) return true;
        qCInfo(lcUi, "rekordbox tag list: row not selected (count %s, selected %s)", qUtf8Printable(count_text(n)),
               selected ? (*selected ? "True" : "False") : "None");
    }
    return false;
}

void DeckLoader::_rb_clear(std::optional<int> shown) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0) {
            os.set_foreground(os.traktor_window());
            sleep_ms(300);
        }
        // The search key selects the box's text; a select-all key would select every song of
        // the list when the box missed the focus.
        front_or_stop();
        os.press_keys(_rb_find_key());
        sleep_ms(350 + 250 * attempt);
        front_or_stop();
        os.press_keys(QStringLiteral("backspace"));
        sleep_ms(600);
        const std::optional<int> n = _rb_list().first;
        if (!n || !shown || n != shown) return;
        qCInfo(lcUi, "rekordbox tag list: search not cleared, again");
        sleep_ms(300);
    }
}

void DeckLoader::_rb_tag_script(std::vector<TrackPtr> songs, QPoint row0, std::optional<int> count0) {
    // 1.
    std::vector<TrackPtr> added;
    std::optional<QString> msg;
    std::optional<int> shown = count0;
    const QString key = _rb_tag_key();
    const QString key_label = _rb_tag_label();
    try {
        // 3.
        os.wait_modifiers_up(1.5);
        sleep_ms(250);
        // 4.
        if (const WindowId h = os.traktor_window()) {
            os.set_foreground(h);
            sleep_ms(100);
        }
        // 5.
        for (const TrackPtr& t : songs) {
            const QString name = deck::rb_name(*t);
            std::optional<QPoint> found;
            for (const QString& q : _rb_queries(*t)) {
                const auto [n, row] = _rb_search(q, shown);
                shown = n;
                qCInfo(lcUi, "rekordbox tag list: search '%s' -> %s songs", qUtf8Printable(q), qUtf8Printable(count_text(n)));
                if (!n) {
                    msg = deck::msg::tag_unreadable();
                    break;
                }
                if (count0 && *count0 > 1 && *n == *count0) {
                    msg = deck::msg::tag_no_reaction();
                    break;
                }
                if (*n == 1) {
                    found = row.value_or(row0);
                    break;
                }
                if (*n > 1) {
                    msg = deck::msg::tag_several(*n, name, key_label);
                    break;
                }
            }
            if (!found) {
                if (!msg) msg = deck::msg::tag_not_found(name);
                break;
            }
            if (!_rb_select(*found)) {
                msg = deck::msg::tag_not_selected(name);
                break;
            }
            front_or_stop();
            os.press_keys(key);
            sleep_ms(700);
            added.push_back(t);
            qCInfo(lcUi, "rekordbox tag list: key sent for %s", qUtf8Printable(t->path));
        }
        // 6. Several matches stay filtered for the DJ to pick from.
        if (!(msg && msg->startsWith(deck::msg::TAG_SEVERAL))) {
            _rb_clear(shown != count0 ? shown : std::nullopt);
            front_or_stop();
            os.click(row0);
        }
    } catch (const NotInFront&) {
        qCWarning(lcUi, "rekordbox tag list: Rekordbox is no longer in front; stopped");
        if (!msg) msg = deck::msg::tag_not_in_front();
    } catch (...) {
        // 7.
        log::error_current(lcUi(), QStringLiteral("rekordbox tag list"));
        if (!msg) msg = deck::msg::tag_failed();
    }
    // 8.
    try {
        os.move_mouse(orig);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("rekordbox tag list"));
    }
    if (popup.screen_look) popup.screen_look->valid = false;
    busy = false;
    // 9.-10. The marks and the note go to the UI thread together, in this order.
    post(guard_, [added = std::move(added), msg = std::move(msg)](DeckLoader& loader) { loader.tag_finished(added, msg); });
}

void DeckLoader::tag_finished(std::vector<TrackPtr> added, std::optional<QString> msg) {
    if (!added.empty()) {
        popup.prep_added_today();  // begins a new day's set when the date changed
        for (const TrackPtr& t : added) popup.prep_added.insert(library::path_key(t->path));
        const QString sent = deck::msg::tag_sent(int(added.size()));
        msg = msg ? sent + QLatin1Char(' ') + *msg : sent;
    }
    if (msg) Q_EMIT message(*msg);
}

}  // namespace quarlo
