#include "ui/palette.h"

namespace quarlo::ui {

const QString& STYLE() {
    static const QString style = QStringLiteral(
        "#frame { background: %1; border: 1px solid %2; border-radius: 14px; }\n"
        "QLineEdit { background: %3; color: %4; border: 1px solid %5; border-radius: 9px; padding: 10px 14px; "
        "font-size: 21px; selection-background-color: %6; selection-color: #14110A; }\n"
        "QLineEdit:focus { border-color: %6; }\n"
        "QTableView { background: transparent; color: %7; border: none; font-size: 14px; outline: 0; }\n"
        "QTableView::item { padding: 2px 8px; border: none; }\n"
        "QTableView::item:selected { background: %8; color: #14110A; }\n"
        "#star { background: %3; color: #E8B84A; border: 1px solid %2; border-radius: 9px; font-size: 22px; "
        "min-width: 46px; padding: 6px 0; }\n"
        "#star:hover { border-color: #E8B84A; }\n"
        "#star[active=\"true\"] { background: #3A2E14; border: 2px solid #FFD45A; padding: 5px 0; }\n"
        "QLineEdit[dim=\"true\"]:focus { border-color: %5; }\n"
        "#pin { background: %3; color: %9; border: 1px solid %5; border-radius: 9px; font-size: 18px; "
        "min-width: 46px; padding: 6px 0; }\n"
        "#pin:hover { border-color: %6; }\n"
        "#pin:checked { background: %6; border-color: %6; }\n"
        "#bulk { background: %3; color: #7fb2ff; border: 1px solid #7fb2ff; border-radius: 8px; font-size: 13px; "
        "padding: 3px 10px; }\n"
        "#bulk:hover { background: #24324a; }\n"
        "#nowline { color: %9; font-size: 13px; padding: 0 4px; }\n"
        "QHeaderView { background: transparent; }\n"
        "QHeaderView::section { background: transparent; color: %9; border: none; padding: 2px 8px; "
        "font-size: 12px; }\n"
        "QLabel { color: %9; font-size: 12px; }\n"
        "QScrollBar:vertical { background: transparent; width: 8px; }\n"
        "QScrollBar::handle:vertical { background: #4A4030; border-radius: 4px; min-height: 30px; }\n"
        "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }\n")
                                    .arg(BG, GOLD_LINE, FIELD, BRIGHT, LINE, ACCENT, TEXT, GOLD_SEL, CHAMP);
    return style;
}

QString source_button_style(const QString& c) {
    return QStringLiteral(
               "QPushButton { background: %1; color: %2; border: 1px solid %3; border-radius: 9px; "
               "font-size: 19px; font-weight: bold; min-width: 40px; padding: 5px 0; }\n"
               "QPushButton:hover { border-color: %2; }\n"
               "QPushButton:checked { background: %2; color: #0b0c0f; border-color: %2; }\n")
        .arg(FIELD, c, LINE);
}

}  // namespace quarlo::ui
