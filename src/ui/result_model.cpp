#include "ui/result_model.h"

#include "text/bidi.h"
#include "text/counts.h"
#include "text/keys.h"
#include "ui/formats.h"
#include "ui/palette.h"

#include <QFont>
#include <QTextDocument>
#include <algorithm>

namespace quarlo {

using namespace ui;

RowKind row_kind(const Track& t) {
    if (t.source == QLatin1String("telegram")) return RowKind::Telegram;
    if (t.source == QLatin1String("world")) return RowKind::World;
    if (t.source == QLatin1String("playlist")) return RowKind::Playlist;
    return RowKind::Local;
}

void Reasons::set(const TrackPtr& t, QString text) {
    items_.emplace_back(t, std::move(text));
    sorted_ = items_.size() < 2 ? sorted_ : false;
}

void Reasons::sort() const {
    if (sorted_) return;
    std::stable_sort(items_.begin(), items_.end(),
                     [](const auto& a, const auto& b) { return std::less<>()(a.first.get(), b.first.get()); });
    // Of entries for the same object the last one set counts.
    std::vector<std::pair<TrackPtr, QString>> kept;
    kept.reserve(items_.size());
    for (auto& item : items_) {
        if (!kept.empty() && kept.back().first == item.first) kept.back() = std::move(item);
        else kept.push_back(std::move(item));
    }
    items_ = std::move(kept);
    sorted_ = true;
}

QString Reasons::get(const Track* t) const {
    sort();
    const auto it = std::lower_bound(items_.begin(), items_.end(), t, [](const auto& item, const Track* key) {
        return std::less<>()(item.first.get(), key);
    });
    return it != items_.end() && it->first.get() == t ? it->second : QString();
}

std::size_t Reasons::size() const {
    sort();
    return items_.size();
}

ResultModel::ResultModel(QObject* parent) : QAbstractTableModel(parent), headers_(COLS) {}

void ResultModel::set_rows(std::vector<TrackPtr> rows, std::shared_ptr<const Reasons> reasons,
                           std::shared_ptr<const PlaylistRecords> playlists, FillContext context) {
    beginResetModel();
    rows_ = std::move(rows);
    reasons_ = std::move(reasons);
    playlists_ = std::move(playlists);
    ctx_ = std::move(context);
    endResetModel();
}

void ResultModel::set_headers(const QStringList& titles) {
    headers_ = titles;
    Q_EMIT headerDataChanged(Qt::Horizontal, 0, COL_COUNT - 1);
}

TrackPtr ResultModel::track(int row) const {
    return row >= 0 && std::size_t(row) < rows_.size() ? rows_[std::size_t(row)] : nullptr;
}

int ResultModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

int ResultModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : COL_COUNT; }

const PlaylistRecord* ResultModel::playlist_of(const TrackPtr& t) const {
    if (!playlists_) return nullptr;
    const auto it = playlists_->find(t);
    return it == playlists_->end() ? nullptr : &it->second;
}

bool ResultModel::in_prep(const Track& t) const {
    return !ctx_.prep_added.isEmpty() && t.source == QLatin1String("local") &&
           ctx_.prep_added.contains(library::path_key(t.path));
}

QString ResultModel::text(int row, int column) const {
    const TrackPtr& p = rows_[std::size_t(row)];
    const Track& t = *p;
    const RowKind kind = row_kind(t);
    if (column == COL_SONG) {
        QString why;
        if (reasons_) {
            const QString reason = reasons_->get(p.get());
            if (!reason.isEmpty()) why = QStringLiteral("   ") + reason;
        }
        switch (kind) {
        case RowKind::Local:
            return (in_prep(t) ? PREP_MARK : QString()) + t.display + why;
        case RowKind::Telegram: {
            const QString& tg_group = t.tg_post().group;
            const QString group =
                ctx_.many_groups && !tg_group.isEmpty() ? QStringLiteral("   · ") + tg_group : QString();
            return QStringLiteral("📥  ") + t.display + group + why;
        }
        case RowKind::World:
            return (ctx_.shopping_list ? QStringLiteral("❌  ") : QStringLiteral("🌍  ")) + t.display + why;
        case RowKind::Playlist: {
            const PlaylistRecord* sp = playlist_of(p);
            if (!sp) return QStringLiteral("  ") + why;
            const QString owner = sp->owner.isEmpty() ? QString() : QStringLiteral("   · ") + sp->owner;
            return SRC_ICON.value(sp->src) + QStringLiteral("  ") + sp->name + owner + why;
        }
        }
    }
    switch (kind) {
    case RowKind::Local:
        switch (column) {
        case COL_BPM: return bpm_text(t.bpm);
        case COL_KEY: return t.key;
        case COL_PLAYS: return t.playcount != 0 ? QString::number(t.playcount) : QString();
        case COL_FORMAT: return t.low_quality() ? QStringLiteral("⚠ ") + t.fmt() : t.fmt();
        case COL_SIZE: return size_text(t.size);
        }
        break;
    case RowKind::Telegram:
        if (column == COL_FORMAT) return QStringLiteral("טלגרם ") + t.ext().mid(1).toUpper();
        if (column == COL_SIZE) return size_text(t.size);
        break;
    case RowKind::World:
        if (column == COL_FORMAT) return ctx_.shopping_list ? QStringLiteral("חסר") : QStringLiteral("רעיון");
        break;
    case RowKind::Playlist: {
        const PlaylistRecord* sp = playlist_of(p);
        if (column == COL_FORMAT)
            return counts::of(sp && sp->total ? *sp->total : 0, QStringLiteral("שיר אחד"), QStringLiteral("שירים"));
        if (column == COL_SIZE && sp && sp->followers) return QStringLiteral("👥 ") + short_number(sp->followers);
        break;
    }
    }
    return {};
}

QVariant ResultModel::foreground(int row, int column) const {
    const TrackPtr& p = rows_[std::size_t(row)];
    const Track& t = *p;
    switch (row_kind(t)) {
    case RowKind::Local:
        if (column == COL_SONG && !(t.in_traktor || t.in_rekordbox || t.in_serato || t.in_virtualdj)) return ctx_.dim;
        if (column == COL_FORMAT && t.low_quality()) return LOW_Q_COLOR;
        return {};
    case RowKind::Telegram:
        return TG_COLOR;
    case RowKind::World:
        return WORLD_COLOR;
    case RowKind::Playlist:
        if (column != COL_SONG) return ctx_.dim;
        if (const PlaylistRecord* sp = playlist_of(p)) return QColor(SRC_COLOR.value(sp->src, SP_GREEN));
        return QColor(SP_GREEN);
    }
    return {};
}

int ResultModel::key_match(int row) const {
    const Track& t = *rows_[std::size_t(row)];
    if (ctx_.play_key.isEmpty() || t.key.isEmpty() || row_kind(t) != RowKind::Local) return 0;
    if (t.key == ctx_.play_key) return 2;
    return keys::harmonic_match(ctx_.play_key, t.key) ? 1 : 0;
}

QString ResultModel::tooltip(int row, int column) const {
    const Track& t = *rows_[std::size_t(row)];
    switch (row_kind(t)) {
    case RowKind::Local:
        if (column == COL_SONG)
            return (in_prep(t) ? QStringLiteral("✓ כבר הוספת ל-Preparation היום\n") : QString()) + bidi::ltr(t.path);
        if (column == COL_FORMAT && t.low_quality())
            return QStringLiteral("איכות נמוכה (") + QString::number(t.bitrate) +
                   QStringLiteral("kbps) — במערכת הגברה זה יישמע עמום.\nכדאי להחליף בקובץ 320 או WAV.");
        if (column == COL_KEY) {
            switch (key_match(row)) {
            case 2: return QStringLiteral("אותו סולם כמו השיר שמתנגן (") + ctx_.play_key + QLatin1Char(')');
            case 1: return QStringLiteral("מתאים לסולם של השיר שמתנגן (") + ctx_.play_key + QLatin1Char(')');
            }
        }
        return {};
    case RowKind::Telegram:
        if (column != COL_SONG) return {};
        return QStringLiteral("לא קיים אצלך במחשב — Enter להורדה מ-") +
               (t.tg_post().group.isEmpty() ? QStringLiteral("טלגרם") : t.tg_post().group);
    case RowKind::World:
        return column == COL_SONG ? QStringLiteral("אין לך את השיר הזה (גם לא בטלגרם) — Enter מחפש אותו") : QString();
    case RowKind::Playlist:
        return column == COL_SONG ? QStringLiteral("Enter פותח את הפלייליסט כרשימת קניות") : QString();
    }
    return {};
}

QVariant ResultModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() < 0 || std::size_t(index.row()) >= rows_.size()) return {};
    const int row = index.row(), column = index.column();
    switch (role) {
    case Qt::DisplayRole:
        return text(row, column);
    case Qt::ForegroundRole:
        return foreground(row, column);
    case Qt::ToolTipRole: {
        const QString tip = tooltip(row, column);
        if (tip.isEmpty()) return {};
        // Paths and group names come from outside: a tooltip that looks like markup is shown as
        // the text it is.
        return Qt::mightBeRichText(tip) ? Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal) : tip;
    }
    case Qt::TextAlignmentRole: {
        const RowKind kind = row_kind(*rows_[std::size_t(row)]);
        if ((kind == RowKind::Local && column != COL_SONG) ||
            (kind == RowKind::Playlist && (column == COL_FORMAT || column == COL_SIZE)))
            return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
        return {};
    }
    case Qt::FontRole:
        if (column == COL_KEY && !text(row, column).isEmpty()) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    case KEY_MATCH_ROLE:
        if (column != COL_KEY) return {};
        if (const int m = key_match(row)) return m;
        return {};
    }
    return {};
}

QVariant ResultModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= headers_.size()) return {};
    if (role == Qt::DisplayRole) return headers_[section];
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    return {};
}

std::vector<TrackPtr> sorted_rows(const std::vector<TrackPtr>& rows, std::optional<int> column, bool descending) {
    if (!column) return rows;
    struct Keyed {
        double primary;
        int secondary;
        TrackPtr t;
    };
    std::vector<Keyed> have;
    std::vector<TrackPtr> rest;
    for (const TrackPtr& t : rows) {
        std::optional<Keyed> k;
        if (t->source == QLatin1String("local")) {
            if (*column == COL_BPM && t->bpm != 0.0) k = Keyed{t->bpm, 0, t};
            else if (*column == COL_KEY) {
                if (const auto c = keys::camelot(t->key)) k = Keyed{double(c->number), c->letter, t};
            } else if (*column == COL_PLAYS && t->playcount != 0)
                k = Keyed{double(t->playcount), 0, t};
        }
        if (k) have.push_back(std::move(*k));
        else rest.push_back(t);
    }
    const auto less = [](const Keyed& a, const Keyed& b) {
        return a.primary != b.primary ? a.primary < b.primary : a.secondary < b.secondary;
    };
    if (descending) std::stable_sort(have.begin(), have.end(), [&](const Keyed& a, const Keyed& b) { return less(b, a); });
    else std::stable_sort(have.begin(), have.end(), less);
    std::vector<TrackPtr> out;
    out.reserve(rows.size());
    for (Keyed& k : have) out.push_back(std::move(k.t));
    for (TrackPtr& t : rest) out.push_back(std::move(t));
    return out;
}

}  // namespace quarlo
