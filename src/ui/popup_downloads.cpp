// Telegram downloads from the search window: one song with Enter, every Telegram song of a
// shopping list one after the other, the Hebrew-tag question, and what the window does when a
// file arrives or a download fails. Downloads are told apart by their (chat, message) pair,
// never by file name: two posts may share a name, and a name may be cleaned to nothing.
#include "core/settings.h"
#include "library/library.h"
#include "text/counts.h"
#include "ui/download_texts.h"
#include "ui/result_model.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"

#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <algorithm>

namespace quarlo {

namespace {

bool is_telegram(const TrackPtr& t) { return t && t->source == QLatin1String("telegram"); }

}  // namespace

void SearchPopup::download_row(const TrackPtr& t) {
    if (!is_telegram(t) || !telegram || !telegram->download) return;
    if (telegram->downloading && telegram->downloading(download_key(*t))) return;
    std::optional<bool> hebrew;
    if (ui::row_has_hebrew(*t)) hebrew = ask_hebrew(t->display);
    telegram->download(*t, hebrew);
    status->setText(QStringLiteral("מוריד מטלגרם: ") + t->display + QStringLiteral("…"));
}

void SearchPopup::on_download_progress(const QString& name, int percent) {
    if (!isVisible()) return;
    std::optional<int> position;
    if (_bulk_current) position = _bulk_done + _bulk_failed + 1;
    status->setText(ui::progress_text(name, percent, position, _bulk_total));
}

void SearchPopup::on_downloaded(const QString& path, const DownloadKey& key) {
    _just_downloaded = path;
    _jd_keep = true;
    const bool bulk_hit = _bulk_current && download_key(*_bulk_current) == key;
    if (sp_mode == QStringLiteral("list")) {
        _sp_replace_downloaded(path, key);
    } else if (isVisible() && !sp_mode && !bulk_hit) {
        run_search(path);
        show_message(QStringLiteral("ירד ✔  עכשיו Shift+חץ לדק"));
    }
    if (bulk_hit) {
        ++_bulk_done;
        _bulk_next();
    }
}

void SearchPopup::on_download_failed(const DownloadKey& key, const QString& msg) {
    Q_UNUSED(msg)  // the shell has shown it
    if (!_bulk_current || download_key(*_bulk_current) != key) return;
    ++_bulk_failed;
    _bulk_next();
}

bool SearchPopup::ask_hebrew(const QString& what) {
    const QString rule = settings.text("heb_invert");
    if (rule == QLatin1String("always")) return true;
    if (rule == QLatin1String("never")) return false;

    QMessageBox box;
    // Shown as text: a Telegram post's name is whatever its sender wrote.
    box.setTextFormat(Qt::PlainText);
    box.setText(QStringLiteral("להפוך את העברית בתגים בשביל Traktor?\n\n") + what);
    box.setInformativeText(QStringLiteral("רק התגים (שם שיר, אמן, אלבום) מתהפכים — שם הקובץ נשאר כמו שהוא.\n"
                                          "את הבחירה 'תמיד' אפשר לשנות בתפריט האייקון."));
    QPushButton* yes = box.addButton(QStringLiteral("כן"), QMessageBox::YesRole);
    QPushButton* no = box.addButton(QStringLiteral("לא"), QMessageBox::NoRole);
    QPushButton* always = box.addButton(QStringLiteral("תמיד כן"), QMessageBox::AcceptRole);
    QPushButton* never = box.addButton(QStringLiteral("תמיד לא"), QMessageBox::RejectRole);
    box.setDefaultButton(yes);
    box.setEscapeButton(no);
    QAbstractButton* clicked = run_question(box);
    if (clicked == always) settings.set("heb_invert", "always");
    if (clicked == never) settings.set("heb_invert", "never");
    return clicked == yes || clicked == always;
}

void SearchPopup::_sp_replace_downloaded(const QString& path, const DownloadKey& key) {
    std::vector<TrackPtr> rows = unsorted;
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const TrackPtr& t) { return is_telegram(t) && download_key(*t) == key; });
    if (row == rows.end()) return;
    const QString wanted = library::path_key(path);
    TrackPtr mine;
    for (const TrackPtr& t : *library.tracks()) {
        if (t->source == QLatin1String("local") && library::path_key(t->path) == wanted) {
            mine = t;
            break;
        }
    }
    if (!mine) return;
    *row = mine;
    auto why = std::make_shared<Reasons>(reasons ? *reasons : Reasons());
    why->set(mine, QStringLiteral("✅ ירד עכשיו"));
    reasons = std::move(why);

    const QModelIndex current = table->currentIndex();
    const int kept = current.isValid() ? current.row() : -1;
    fill(std::move(rows));
    if (kept >= 0 && kept < int(results.size())) {
        _select_row(kept);
        table->scrollTo(model->index(kept, 0));
    }
    if (shopping_list_changed) shopping_list_changed(!_bulk_current);
}

void SearchPopup::ask_bulk_download() {
    if (_bulk_current) {
        show_message(QStringLiteral("כבר מוריד — רגע עד שזה יסתיים"));
        return;
    }
    std::vector<TrackPtr> rows;
    std::int64_t bytes = 0;
    for (const TrackPtr& t : unsorted) {
        if (!is_telegram(t)) continue;
        rows.push_back(t);
        bytes += std::max<std::int64_t>(t->size, 0);
    }
    if (rows.empty() || !telegram || !telegram->download) {
        show_message(QStringLiteral("אין ברשימה שירים להורדה מטלגרם"));
        return;
    }
    _bulk_confirm_text = ui::bulk_question(int(rows.size()), bytes);
    _bulk_confirm = std::move(rows);
    update_status();
}

void SearchPopup::start_bulk_download() {
    std::vector<TrackPtr> rows = _bulk_confirm.value_or(std::vector<TrackPtr>{});
    _bulk_confirm.reset();
    const auto hebrew = std::count_if(rows.begin(), rows.end(), [](const TrackPtr& t) { return ui::row_has_hebrew(*t); });
    bulk_hebrew.reset();
    if (hebrew > 0)
        bulk_hebrew = ask_hebrew(counts::of(hebrew, QStringLiteral("שיר אחד"), QStringLiteral("שירים")) +
                                 QStringLiteral(" עם עברית ברשימת ההורדה"));
    _bulk = std::move(rows);
    _bulk_total = int(_bulk.size());
    _bulk_done = 0;
    _bulk_failed = 0;
    qCInfo(lcUi, "bulk download: %d songs", _bulk_total);
    _bulk_next();
}

void SearchPopup::_bulk_next() {
    while (!_bulk.empty()) {
        const TrackPtr t = _bulk.front();
        _bulk.erase(_bulk.begin());
        if (!telegram || !telegram->download ||
            (telegram->downloading && telegram->downloading(download_key(*t)))) {
            --_bulk_total;
            continue;
        }
        _bulk_current = t;
        std::optional<bool> hebrew;
        if (ui::row_has_hebrew(*t)) hebrew = bulk_hebrew;
        telegram->download(*t, hebrew);
        status->setText(QStringLiteral("📥 מוריד ") + QString::number(_bulk_done + _bulk_failed + 1) +
                        QStringLiteral(" מתוך ") + QString::number(_bulk_total) + QStringLiteral(": ") + t->display);
        return;
    }
    _bulk_current = nullptr;
    if (_bulk_total == 0) return;
    if (isVisible() && sp_mode == QStringLiteral("list") && shopping_list_changed) shopping_list_changed(true);
    show_message(ui::bulk_final(_bulk_done, _bulk_total, _bulk_failed));
    _bulk_total = 0;
}

}  // namespace quarlo
