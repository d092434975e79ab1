#pragma once
// How two columns of the result table are drawn: song names laid out by their own script, each
// starting at the cell's left edge, and musical keys as coloured tags, framed in white when the
// key fits the song playing now.
#include <QStyledItemDelegate>

namespace quarlo {

class SongDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

class KeyDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // The tag's rectangle inside a cell for a text `text_width` pixels wide.
    static QRect tag_rect(const QRect& cell, int text_width);
};

}  // namespace quarlo
