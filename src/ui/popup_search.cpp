// Typing and the search run: the debounced search of the typed text, the refresh after a change of
// the library or the Telegram list, and the status and key-hint lines.
#include "core/djsoft.h"
#include "core/edition.h"
#include "core/settings.h"
#include "library/library.h"
#include "search/search.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>

namespace quarlo {

using namespace ui;

namespace {

// The same song across a rebuild of the library, where every song is a new object.
QString song_identity(const Track& t) {
    if (t.source == QLatin1String("local")) return QStringLiteral("local:") + library::path_key(t.path);
    if (t.source == QLatin1String("telegram"))
        return QStringLiteral("telegram:%1:%2").arg(t.tg_post().chat).arg(t.tg_post().msg);
    return t.source + QLatin1Char(':') + t.path;
}

}  // namespace

void SearchPopup::_on_typed(const QString& text) {
    _just_downloaded.reset();
    if (!edition::TESTER) {
        if (const auto link = playlists::link_source(text)) {
            open_link(link->first, link->second);
            return;
        }
    }
    if (sp_mode) return;
    if (_mode != QStringLiteral("new")) set_mode(QStringLiteral("search"));
    timer->start();
}

void SearchPopup::run_search(std::optional<QString> select_path) {
    if (sp_mode) return;
    if (_mode == QStringLiteral("new")) {
        fill_new(std::move(select_path));
        return;
    }
    reasons = std::make_shared<const Reasons>();
    try {
        std::vector<TrackPtr> found = searcher.search_all(edit->text());
        // A copy: the next search empties the searcher's map.
        auto why = std::make_shared<Reasons>();
        if (!searcher.last_reasons.empty())
            for (const TrackPtr& t : found)
                if (const auto it = searcher.last_reasons.find(t.get()); it != searcher.last_reasons.end())
                    why->set(t, it->second);
        if (_just_downloaded) {
            const QString wanted = _just_downloaded->toLower();
            const auto it = std::find_if(found.begin(), found.end(), [&](const TrackPtr& t) {
                return t->source == QLatin1String("local") && t->path.toLower() == wanted;
            });
            if (it != found.end()) {
                std::rotate(found.begin(), it, it + 1);
                why->set(found.front(), QStringLiteral("✅ ירד עכשיו"));
                if (!select_path && _jd_keep) select_path = _just_downloaded;
            }
        }
        reasons = std::move(why);
        fill(std::move(found));
        if (select_path && !select_path->isEmpty()) select_path_row(*select_path);
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("search"));
    }
}

void SearchPopup::search_now_if_typed() {
    if (!timer->isActive()) return;
    timer->stop();
    run_search();
}

void SearchPopup::select_path_row(const QString& path) {
    const QString wanted = path.toLower();
    for (std::size_t r = 0; r < results.size(); ++r) {
        const Track& t = *results[r];
        if (t.source == QLatin1String("local") && t.path.toLower() == wanted) {
            _select_row(int(r));
            table->scrollTo(model->index(int(r), COL_SONG));
            return;
        }
    }
}

void SearchPopup::show_message(const QString& text) {
    qCInfo(lcUi, "message: %s", qUtf8Printable(text));
    status->setText(text);
    // One timer for the return of the normal status, restarted by every message, so that a later
    // message always stays its full time.
    static const char* const name = "quarlo_message_timer";
    auto* back = findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
    if (!back) {
        back = new QTimer(this);
        back->setObjectName(QString::fromLatin1(name));
        back->setSingleShot(true);
        back->setInterval(4000);
        connect(back, &QTimer::timeout, this, &SearchPopup::update_status);
    }
    back->start();
}

void SearchPopup::on_library_changed() {
    // Once outside songs were matched, their indexes follow the library and the Telegram list.
    if (_outside.used()) _prepare_outside();
    const bool visible = isVisible();
    // The DJ's picked songs, so that a refresh does not take them away.
    const TrackPtr current = selected_track();
    std::vector<TrackPtr> picked = selected_tracks();
    const auto keep_pick = [&] {
        if (!current || results.empty()) return;
        const QString key = song_identity(*current);
        QSet<QString> keys;
        for (const TrackPtr& t : picked) keys.insert(song_identity(*t));
        int current_row = -1;
        QItemSelection selection;
        for (std::size_t r = 0; r < results.size(); ++r) {
            const QString k = song_identity(*results[r]);
            if (k == key && current_row < 0) current_row = int(r);
            if (keys.contains(k))
                selection.select(model->index(int(r), 0), model->index(int(r), COL_COUNT - 1));
        }
        if (current_row < 0) return;
        _select_row(current_row);
        table->selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->scrollTo(model->index(current_row, COL_SONG));
    };

    if (visible && _mode == QStringLiteral("new") && !sp_mode) {
        fill_new();
        keep_pick();
        return;
    }
    update_status();
    if (visible && !edit->text().isEmpty() && !sp_mode) {
        run_search();
        // A song just downloaded and still followed wins over the earlier pick.
        if (!(_jd_keep && _just_downloaded)) keep_pick();
    }
}

void SearchPopup::update_status() {
    if (_bulk_confirm) {
        status->setText(_bulk_confirm_text);
        update_now_line();
        return;
    }
    if (sp_mode && !_sp_status.isEmpty()) {
        status->setText(_sp_status);
        update_now_line();
        return;
    }
    std::optional<TelegramCounts> tg;
    if (telegram && telegram->configured && telegram->configured()) {
        tg = TelegramCounts{telegram->song_count ? telegram->song_count() : 0,
                            telegram->loading && telegram->loading(), telegram->syncing && telegram->syncing()};
    }
    status->setText(status_text(std::int64_t(library.tracks()->size()), library.scanning.load(),
                                library.scan_count.load(), tg));
    update_now_line();
}

void SearchPopup::update_hint() {
    const DJApp& dj = djsoft::current();
    // The line wraps between its parts only: inside a part the blanks and hyphens become their
    // non-breaking twins, which look the same, so every key stays beside what it does however
    // narrow the window.
    const QString sep = QStringLiteral("  ·  ");
    QStringList parts = hint_text(settings.flag("swap"), dj.decks, dj.prep).split(sep);
    for (QString& part : parts) {
        part.replace(QLatin1Char(' '), QChar(0x00A0));
        part.replace(QLatin1Char('-'), QChar(0x2011));
    }
    hint->setText(parts.join(sep));
}

}  // namespace quarlo
