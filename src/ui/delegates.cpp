/*
 * Draws table cells for song names and musical keys. Song names only have their style options
 * changed, and the base class still paints them. Key cells are painted in two layers: the style
 * draws the cell without its text, then a rounded tag in the key's own colours goes on top. A text
 * without such colours falls back to ordinary painting.
 */
#include "ui/delegates.h"

#include "text/keys.h"
#include "ui/formats.h"
#include "ui/palette.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

namespace quarlo {

void SongDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    if (ui::mostly_hebrew(option->text)) option->direction = Qt::RightToLeft;
    // In a right-to-left cell Qt mirrors a plain AlignLeft to the right; AlignAbsolute keeps the
    // name at the left edge.
    option->displayAlignment = Qt::AlignLeft | Qt::AlignAbsolute | Qt::AlignVCenter;
}

QRect KeyDelegate::tag_rect(const QRect& cell, int text_width) {
    QRect r = cell.adjusted(4, 5, 0, -5);
    // Eight pixels of padding on either side of the text, limited by the cell. In a cell 100 wide,
    // a text of 40 gives a tag of 56, and a text of 120 is held to 94.
    r.setWidth(std::min(text_width + 16, r.width() - 2));
    return r;
}

void KeyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const QString text = index.data(Qt::DisplayRole).toString();
    const auto soft = text.isEmpty() ? std::nullopt : keys::key_soft(text);
    if (!soft) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    // With the text removed, the style paints only the rest of the cell, such as the selection;
    // otherwise the plain text would show around the tag.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);

    QFont font = opt.font;
    font.setBold(true);
    const QRectF r = tag_rect(opt.rect, QFontMetrics(font).horizontalAdvance(text));
    const int match = index.data(ui::KEY_MATCH_ROLE).toInt();
    const auto colour = [](const Rgb& c, int alpha = 255) { return QColor(c.r, c.g, c.b, alpha); };

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(Qt::NoPen);
    painter->setBrush(colour(soft->background));
    painter->drawRoundedRect(r, 6, 6);
    if (match != 0) {
        // The frame lies two pixels outside the tag. A wide translucent stroke goes first, so that
        // it shows as a glow on both sides of the narrower white one; match 2 gets the thicker
        // pair.
        const QRectF frame = r.adjusted(-2, -2, 2, 2);
        painter->setBrush(Qt::NoBrush);
        painter->setPen(QPen(QColor(255, 255, 255, 70), match == 2 ? 7.0 : 5.0));
        painter->drawRoundedRect(frame, 7, 7);
        painter->setPen(QPen(QColor(255, 255, 255), match == 2 ? 3.5 : 2.0));
        painter->drawRoundedRect(frame, 7, 7);
    }
    painter->setFont(font);
    painter->setPen(colour(soft->text));
    painter->drawText(r, Qt::AlignCenter, text);
    painter->restore();
}

}  // namespace quarlo
