// The building blocks of every settings page: the style sheet, the card, the button and the
// gold switch.
#include "settings_window/settings_dialog.h"

#include "ui/palette.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace quarlo::settings_dialog {

using namespace quarlo::ui;

const QString& STYLE() {
    static const QString sheet =
        QStringLiteral("QDialog { background: %1; }\n").arg(BG) +
        QStringLiteral("QWidget#page, QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }\n").arg(BG) +
        QStringLiteral("QLabel { color: %1; font-size: 13px; }\n").arg(TEXT) +
        QStringLiteral("QLabel#title { color: %1; font-size: 22px; font-weight: 600; }\n").arg(BRIGHT) +
        QStringLiteral("QLabel#subtitle { color: %1; font-size: 13px; }\n").arg(CHAMP) +
        QStringLiteral("QLabel#cardTitle { color: %1; font-size: 14px; font-weight: 600; }\n").arg(BRIGHT) +
        QStringLiteral("QLabel#cardText { color: %1; font-size: 12px; }\n").arg(CHAMP) +
        QStringLiteral("QLabel#status { color: %1; font-size: 12px; }\n").arg(ACCENT) +
        QStringLiteral("QLabel#brand { color: %1; font-size: 17px; font-weight: 600; letter-spacing: 1px; }\n").arg(ACCENT) +
        QStringLiteral("QLabel#version { color: %1; font-size: 13px; }\n").arg(CHAMP) +
        QStringLiteral("QFrame#card { background: %1; border: 1px solid %2; border-radius: 12px; }\n").arg(CARD, LINE) +
        QStringLiteral("QFrame#card:hover { border-color: %1; }\n").arg(GOLD_LINE) +
        QStringLiteral("QListWidget { background: #0E0D0C; border: none; border-left: 1px solid %1; color: %2; "
                       "font-size: 14px; outline: 0; padding: 8px 6px; }\n")
            .arg(GOLD_LINE, CHAMP) +
        QStringLiteral("QListWidget::item { padding: 11px 12px; border-radius: 9px; margin: 2px 0; }\n") +
        QStringLiteral("QListWidget::item:hover { background: %1; color: %2; }\n").arg(FIELD, TEXT) +
        QStringLiteral("QListWidget::item:selected { background: %1; color: #14110A; font-weight: 600; }\n").arg(GOLD_SEL) +
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 9px; "
                       "padding: 7px 14px; font-size: 13px; }\n")
            .arg(FIELD, TEXT, LINE) +
        QStringLiteral("QPushButton:hover { border-color: %1; color: %2; }\n").arg(ACCENT, BRIGHT) +
        QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }\n").arg(MUTED, LINE) +
        QStringLiteral("QPushButton#primary { background: %1; color: #14110A; border: none; font-weight: 600; }\n").arg(GOLD_SEL) +
        QStringLiteral("QPushButton#danger { color: #E8907A; }\n") +
        QStringLiteral("QPushButton#danger:hover { border-color: #E8907A; }\n") +
        QStringLiteral("QRadioButton { color: %1; font-size: 13px; spacing: 8px; padding: 3px 0; }\n").arg(TEXT) +
        QStringLiteral("QRadioButton::indicator { width: 14px; height: 14px; border-radius: 8px; border: 2px solid %1; }\n")
            .arg(GOLD_LINE) +
        QStringLiteral("QRadioButton::indicator:checked { background: %1; border-color: %1; }\n").arg(ACCENT) +
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 6px 10px; font-size: 13px; }\n")
            .arg(FIELD, TEXT, LINE) +
        QStringLiteral("QLineEdit:focus { border-color: %1; }\n").arg(ACCENT) +
        QStringLiteral("QComboBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 5px 10px; font-size: 12px; min-width: 150px; }\n")
            .arg(FIELD, TEXT, LINE) +
        QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; "
                       "selection-color: #14110A; }\n")
            .arg(FIELD, TEXT, ACCENT) +
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; }\n") +
        QStringLiteral("QScrollBar::handle:vertical { background: #4A4030; border-radius: 4px; min-height: 30px; }\n") +
        QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n");
    return sheet;
}

QString rtl(const QString& text) {
    return QChar(0x200F) + text;
}

QFrame* card(const QString& title, const QString& text, const QList<QWidget*>& controls, bool vertical) {
    auto* box = new QFrame;
    box->setObjectName(QStringLiteral("card"));
    QBoxLayout* lay = vertical ? static_cast<QBoxLayout*>(new QVBoxLayout(box)) : new QHBoxLayout(box);
    lay->setContentsMargins(16, 13, 16, 13);
    lay->setSpacing(10);

    auto* words = new QVBoxLayout;
    words->setSpacing(3);
    auto* t = new QLabel(rtl(title));
    t->setObjectName(QStringLiteral("cardTitle"));
    t->setWordWrap(true);
    words->addWidget(t);
    if (!text.isEmpty()) {
        auto* s = new QLabel(rtl(text));
        s->setObjectName(QStringLiteral("cardText"));
        s->setWordWrap(true);
        words->addWidget(s);
    }
    lay->addLayout(words, 1);

    if (controls.isEmpty()) return box;
    auto* row = new QHBoxLayout;
    row->setSpacing(8);
    bool container = false;
    for (QWidget* c : controls) {
        // Only a plain QWidget (a box of radio buttons, say) takes the row's width.
        const bool plain = c->metaObject() == &QWidget::staticMetaObject;
        container = container || plain;
        row->addWidget(c, plain ? 1 : 0);
    }
    if (vertical) {
        if (!container) row->addStretch(1);
        lay->addLayout(row);
    } else {
        lay->addLayout(row, 0);
    }
    return box;
}

QPushButton* button(const QString& text, std::function<void()> fn, const QString& kind) {
    QString label = text;
    while (label.endsWith(QChar(0x2026))) label.chop(1);
    auto* b = new QPushButton(rtl(label));
    b->setCursor(Qt::PointingHandCursor);
    if (!kind.isEmpty()) b->setObjectName(kind);
    QObject::connect(b, &QPushButton::clicked, b, [fn = std::move(fn)] {
        if (fn) fn();
    });
    return b;
}

}  // namespace quarlo::settings_dialog

namespace quarlo {

Toggle::Toggle(bool checked, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setChecked(checked);
    setCursor(Qt::PointingHandCursor);
}

QSize Toggle::sizeHint() const {
    return {46, 26};
}

void Toggle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Painted in widget coordinates as they are: "on" keeps the knob at the right in either
    // layout direction, as a DJ expects of a switch.
    const QRectF r(1, 1, width() - 2, height() - 2);
    const bool on = isChecked();
    p.setPen(QPen(QColor(on ? ui::ACCENT : ui::GOLD_LINE), 1.2));
    p.setBrush(QColor(on ? QStringLiteral("#5A4416") : ui::FIELD));
    p.drawRoundedRect(r, r.height() / 2, r.height() / 2);
    const double d = r.height() - 6;
    const double x = on ? r.right() - d - 3 : r.left() + 3;
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(on ? QStringLiteral("#FFE9A8") : ui::CHAMP));
    p.drawEllipse(QRectF(x, r.top() + 3, d, d));
}

}  // namespace quarlo
