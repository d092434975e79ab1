// The look every window shares, applied as windows appear rather than by each window's code.
#include "shell/window_look.h"

#include "text/bidi.h"
#include "ui/palette.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPalette>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QTabBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <utility>
#include <vector>

namespace quarlo::window_look {

namespace {

using namespace quarlo::ui;

// The colour emoji font the install script brings (Windows finds its own through the system).
const QString EMOJI_FONT = QStringLiteral("Noto Color Emoji");

QPalette theme_palette(QPalette pal) {
    const QColor bg(BG), field(FIELD), text(TEXT), accent(ACCENT);
    for (const auto role : {QPalette::Window, QPalette::Button, QPalette::AlternateBase}) pal.setColor(role, bg);
    for (const auto role : {QPalette::Base, QPalette::ToolTipBase}) pal.setColor(role, field);
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::ToolTipText})
        pal.setColor(role, text);
    pal.setColor(QPalette::Highlight, accent);
    pal.setColor(QPalette::Link, accent);  // the guides' links, readable on the dark background
    pal.setColor(QPalette::HighlightedText, QColor(0x14, 0x11, 0x0A));
    return pal;
}

// Menus are drawn by the style below, not by a style sheet: the sheet draws their entries itself,
// with no way to give its painter the menu's direction.
QPalette menu_palette(QPalette pal) {
    pal = theme_palette(pal);
    pal.setColor(QPalette::Highlight, QColor(FIELD));
    pal.setColor(QPalette::HighlightedText, QColor(BRIGHT));
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        pal.setColor(QPalette::Disabled, role, QColor(MUTED));
    pal.setColor(QPalette::Disabled, QPalette::Light, QColor(BG));  // no embossed shadow under grey entries
    return pal;
}

// Qt paints the texts of buttons, boxes, tabs and menu entries with a painter that always runs
// left to right, whatever the widget's direction: a right-to-left line such as "🔄 התאם ל־Traktor"
// then comes out as "Traktor🔄 התאם ל־", and a menu's entries hug its left edge. The painter
// takes the direction of the widget (or of the menu entry) before the text is drawn.
class DirectionStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    void drawItemText(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, bool enabled,
                      const QString& text, QPalette::ColorRole role) const override {
        const auto* w = dynamic_cast<const QWidget*>(painter->device());
        if (w && w->layoutDirection() == Qt::RightToLeft && (flags & Qt::TextWordWrap) && !text.isEmpty() &&
            !((flags & Qt::TextShowMnemonic) && text.contains(QLatin1Char('&'))))
            return draw_wrapped(painter, rect, flags, pal, text, role);
        const Qt::LayoutDirection before = painter->layoutDirection();
        if (w) painter->setLayoutDirection(w->layoutDirection());
        QProxyStyle::drawItemText(painter, rect, flags, pal, enabled, text, role);
        painter->setLayoutDirection(before);
    }

    // A wrapped right-to-left text laid out line by line here: Qt's own drawing of it pushes
    // full lines a few pixels past the left edge, where the label cuts them ("בתוכנות אחרות Tab"
    // loses its "T"). Each line is placed by its own width inside the rectangle.
    static void draw_wrapped(QPainter* painter, const QRect& rect, int flags, const QPalette& pal, const QString& text,
                             QPalette::ColorRole role) {
        QTextOption option(Qt::Alignment(flags) & (Qt::AlignHorizontal_Mask | Qt::AlignAbsolute));
        option.setWrapMode(QTextOption::WordWrap);
        option.setTextDirection(Qt::RightToLeft);
        QTextLayout layout(text, painter->font(), painter->device());
        layout.setTextOption(option);
        layout.beginLayout();
        qreal height = 0;
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(rect.width());
            line.setPosition(QPointF(0, height));
            height += line.height();
        }
        layout.endLayout();
        qreal top = rect.y();
        if (flags & Qt::AlignVCenter) top += (rect.height() - height) / 2;
        else if (flags & Qt::AlignBottom) top += rect.height() - height;
        painter->save();
        // As the base style does: the caller's palette already holds the colours of its state.
        if (role != QPalette::NoRole) painter->setPen(QPen(pal.brush(role), painter->pen().widthF()));
        layout.draw(painter, QPointF(rect.x(), top));
        painter->restore();
    }

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element != CE_MenuItem) return QProxyStyle::drawControl(element, option, painter, widget);
        const Qt::LayoutDirection before = painter->layoutDirection();
        painter->setLayoutDirection(option->direction);
        QProxyStyle::drawControl(element, option, painter, widget);
        painter->setLayoutDirection(before);
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget) const override {
        if (element == PE_FrameMenu && qobject_cast<const QMenu*>(widget)) {
            painter->save();
            painter->setPen(QColor(GOLD_LINE));
            painter->setBrush(Qt::NoBrush);
            painter->drawRect(option->rect.adjusted(0, 0, -1, -1));
            painter->restore();
            return;
        }
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

bool is_rich(const QLabel* label) {
    return label->textFormat() == Qt::RichText ||
           (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text()));
}

void shape_label(QLabel* label) {
    const QString text = label->text();
    if (text.isEmpty()) return;
    const QString shaped = is_rich(label) ? bidi::rtl_html(text) : bidi::rtl(text);
    if (shaped != text) label->setText(shaped);
}

template <class Get, class Set>
void shape_with(Get get, Set set) {
    const QString text = get();
    if (text.isEmpty()) return;
    const QString shaped = bidi::rtl(text);
    if (shaped != text) set(shaped);
}

// Text the user types or reads in a box of its own starts at the right: the box would otherwise
// lay its paragraphs out left to right whatever the window's direction.
void rtl_document(QTextDocument* doc) {
    QTextOption option = doc->defaultTextOption();
    if (option.textDirection() == Qt::RightToLeft) return;
    option.setTextDirection(Qt::RightToLeft);
    // A plain text box takes its alignment as it stands, so the right edge is named.
    option.setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    doc->setDefaultTextOption(option);
}

// The marks of the direction helper put into a document in place, block by block, so that its
// formats (bold key names, links, list items) stay as they are. The document runs right to left,
// so a block needs no mark of its own at its start: only the islands inside it.
void shape_document(QTextDocument* doc) {
    QTextCursor cursor(doc);
    cursor.beginEditBlock();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        const QString text = block.text();
        if (text.isEmpty()) continue;
        const QString shaped = bidi::rtl(QChar(bidi::RLM) + text).mid(1);
        if (shaped == text) continue;
        // The helper only inserts marks: walk both and put each missing mark where it belongs,
        // from the end so the earlier positions stay valid.
        std::vector<std::pair<int, QChar>> inserts;
        qsizetype i = 0;
        for (qsizetype j = 0; j < shaped.size(); ++j) {
            if (i < text.size() && shaped[j] == text[i]) ++i;
            else inserts.emplace_back(int(i), shaped[j]);
        }
        if (i != text.size()) continue;  // not a pure insertion: leave the block alone
        for (auto it = inserts.rbegin(); it != inserts.rend(); ++it) {
            cursor.setPosition(block.position() + it->first);
            cursor.insertText(QString(it->second));
        }
    }
    cursor.endEditBlock();
}

void shape_actions(QMenu* menu) {
    for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        // A submenu is shaped when it opens; its title is this menu's entry.
        shape_with([a] { return a->text(); }, [a](const QString& t) { a->setText(t); });
    }
}

// A widget whose own text is right to left: inside a window laid out right to left (the search
// window's right-to-left lines follow their own rules), and itself right to left.
bool in_rtl_window(const QWidget* w) {
    const QWidget* window = w->window();
    return window && window->layoutDirection() == Qt::RightToLeft && w->layoutDirection() == Qt::RightToLeft &&
           !qobject_cast<const QFileDialog*>(window);
}

void shape_widget(QWidget* w) {
    if (w->layoutDirection() != Qt::RightToLeft) return;
    if (auto* label = qobject_cast<QLabel*>(w)) {
        shape_label(label);
    } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        shape_with([button] { return button->text(); }, [button](const QString& t) { button->setText(t); });
    } else if (auto* group = qobject_cast<QGroupBox*>(w)) {
        shape_with([group] { return group->title(); }, [group](const QString& t) { group->setTitle(t); });
    } else if (auto* tabs = qobject_cast<QTabBar*>(w)) {
        for (int i = 0; i < tabs->count(); ++i)
            shape_with([tabs, i] { return tabs->tabText(i); }, [tabs, i](const QString& t) { tabs->setTabText(i, t); });
    } else if (auto* menu = qobject_cast<QMenu*>(w)) {
        shape_actions(menu);
    } else if (auto* browser = qobject_cast<QTextBrowser*>(w)) {
        // Text to read (a guide, the terms): shaped like labels. What the user types is not.
        rtl_document(browser->document());
        shape_document(browser->document());
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) {
        rtl_document(plain->document());
    } else if (auto* rich = qobject_cast<QTextEdit*>(w)) {
        rtl_document(rich->document());
    }
}

// Applies the look as windows appear. Texts that change while a window is open are shaped when
// they are next painted: labels and buttons are rewritten by many slots of many windows, and
// this is the one moment every such change passes through.
class Look : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (!o->isWidgetType()) return false;
        auto* w = static_cast<QWidget*>(o);
        switch (e->type()) {
        case QEvent::Polish:
            if (w->isWindow() && wants_rtl(w)) {
                // A window that chose its direction keeps it.
                if (!w->testAttribute(Qt::WA_SetLayoutDirection)) w->setLayoutDirection(Qt::RightToLeft);
                if (qobject_cast<QMenu*>(w) && w->styleSheet().isEmpty()) {
                    w->setPalette(menu_palette(w->palette()));
                } else if (w->styleSheet().isEmpty()) {
                    // What the style sheet does not reach (the tray's notice paints its own
                    // balloon and lays out its own close button) takes the colours from the palette.
                    w->setPalette(theme_palette(w->palette()));
                    if (w->windowType() != Qt::ToolTip || qobject_cast<QLabel*>(w)) w->setStyleSheet(THEME());
                }
            }
            break;
        case QEvent::Show:
            if (w->isWindow() && w->layoutDirection() == Qt::RightToLeft && !qobject_cast<QFileDialog*>(w))
                shape_texts(w);
            break;
        case QEvent::Paint:
            if ((qobject_cast<QLabel*>(w) || qobject_cast<QAbstractButton*>(w)) && in_rtl_window(w)) shape_widget(w);
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

const QString& THEME() {
    static const QString sheet =
        QStringLiteral("QDialog, QMessageBox, QProgressDialog { background: %1; }\n").arg(BG) +
        QStringLiteral("QLabel { color: %1; font-size: 13px; }\n").arg(TEXT) +
        QStringLiteral("QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 9px; "
                       "padding: 7px 14px; }\n")
            .arg(FIELD, TEXT, LINE) +
        QStringLiteral("QPushButton:hover, QPushButton:focus { border-color: %1; color: %2; }\n").arg(ACCENT, BRIGHT) +
        QStringLiteral("QPushButton:default { border-color: %1; }\n").arg(GOLD_LINE) +
        QStringLiteral("QPushButton:disabled { color: %1; border-color: %2; }\n").arg(MUTED, LINE) +
        QStringLiteral("QCheckBox, QRadioButton { color: %1; font-size: 13px; spacing: 8px; }\n").arg(TEXT) +
        QStringLiteral("QGroupBox { color: %1; border: 1px solid %2; border-radius: 10px; margin-top: 14px; "
                       "padding-top: 6px; }\n")
            .arg(BRIGHT, LINE) +
        QStringLiteral("QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top right; "
                       "padding: 0 8px; }\n") +
        QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit, QTextBrowser, QListWidget, QTreeWidget, QTableWidget, "
                       "QComboBox, QSpinBox { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; "
                       "padding: 4px 8px; selection-background-color: %4; selection-color: #14110A; }\n")
            .arg(FIELD, TEXT, LINE, ACCENT) +
        QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus { border-color: %1; }\n").arg(ACCENT) +
        QStringLiteral("QComboBox QAbstractItemView { background: %1; color: %2; selection-background-color: %3; "
                       "selection-color: #14110A; }\n")
            .arg(FIELD, TEXT, ACCENT) +
        QStringLiteral("QHeaderView::section { background: %1; color: %2; border: none; padding: 4px 8px; }\n")
            .arg(BG, CHAMP) +
        QStringLiteral("QProgressBar { background: %1; color: %2; border: 1px solid %3; border-radius: 6px; "
                       "text-align: center; }\n")
            .arg(FIELD, TEXT, LINE) +
        QStringLiteral("QProgressBar::chunk { background: %1; border-radius: 5px; }\n").arg(ACCENT) +
        QStringLiteral("QToolTip, QTipLabel { background: %1; color: %2; border: 1px solid %3; padding: 5px 8px; }\n")
            .arg(FIELD, TEXT, GOLD_LINE) +
        QStringLiteral("QScrollBar:vertical { background: transparent; width: 8px; }\n") +
        QStringLiteral("QScrollBar::handle:vertical { background: #4A4030; border-radius: 4px; min-height: 30px; }\n") +
        QStringLiteral("QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n");
    return sheet;
}

bool wants_rtl(const QWidget* window) {
    if (qobject_cast<const QFileDialog*>(window)) return false;
    return qobject_cast<const QMenu*>(window) || qobject_cast<const QDialog*>(window) ||
           window->windowType() == Qt::ToolTip;
}

void shape_texts(QWidget* window) {
    shape_widget(window);
    for (QWidget* w : window->findChildren<QWidget*>()) {
        if (!w->isWindow()) shape_widget(w);
    }
}

void install(QApplication& app) {
    app.installEventFilter(new Look(&app));
    QApplication::setStyle(new DirectionStyle(QApplication::style()->name()));
    // Links in the dark windows' rich texts: a style sheet builds its labels' colours on the
    // application's palette, whose default link blue is hardly readable on the dark background.
    QPalette pal = QApplication::palette();
    for (const auto role : {QPalette::Link, QPalette::LinkVisited}) pal.setColor(role, QColor(ACCENT));
    QApplication::setPalette(pal);
    // Emoji in colour everywhere: the colour font comes right after the text font, before the
    // fallbacks, where a text or symbol font that also has ❓, ⚡ or 🟢 would draw a grey outline.
    // Letters, digits and text symbols stay with the text font, which has them.
    if (QFontDatabase::hasFamily(EMOJI_FONT)) {
        QFont font = QApplication::font();
        const QString text_family = QFontInfo(font).family();
        if (text_family != EMOJI_FONT) {
            font.setFamilies({text_family, EMOJI_FONT});
            QApplication::setFont(font);
        }
    }
}

}  // namespace quarlo::window_look
