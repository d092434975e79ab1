// The search window on the screen: the shortcut's open, close or bring forward, what opening
// prepares, where the window goes, moving and resizing the frameless window, remembering its size
// and place, hiding after losing the activation, the pin, and the help and fault-report windows.
#include "core/edition.h"
#include "core/settings.h"
#include "os/sysutil.h"
#include "brand/help_dialog.h"
#include "library/library.h"
#include "os/hotkeys.h"
#include "ui/formats.h"
#include "ui/palette.h"
#include "ui/search_popup.h"
#include "ui/ui_log.h"
#include "util/log.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace quarlo {

using namespace ui;

void SearchPopup::toggle() {
    if (isVisible() && !dragging) {
        if (pinned() && !isActiveWindow()) focus_popup();
        else hide_popup();
        return;
    }
    show_popup();
}

bool SearchPopup::pinned() const { return pin->isChecked(); }

void SearchPopup::on_pin(bool on) {
    settings.set("pinned", on);
    show_message(on ? QStringLiteral("החלון נעוץ 📌 — נשאר פתוח גם אחרי טעינה") : QStringLiteral("הנעיצה בוטלה"));
}

void SearchPopup::focus_popup() {
    raise();
    activateWindow();
    sysutil().activate_widget(*this);
    // Opened again right after closing, Qt may still count this window as the focused one (it
    // waits a moment for a focus that comes back) while the widgets already count it inactive:
    // the returning focus then changes nothing and the window would stay without the keyboard.
    if (QGuiApplication::focusWindow() == windowHandle() && !isActiveWindow()) QApplication::setActiveWindow(this);
    edit->setFocus();
    // A window kept open comes back after a load with the last name still in the box; marked, the
    // next name the DJ types replaces it instead of being added to it, while the keys still act
    // on the rows listed.
    edit->selectAll();
}

QSize SearchPopup::saved_size() const { return ui::saved_size(settings.value("popup_size")); }

QPoint SearchPopup::home_position() const {
    std::vector<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.push_back(s->availableGeometry());
    const QScreen* here = QGuiApplication::screenAt(QCursor::pos());
    if (!here) here = QGuiApplication::primaryScreen();
    const QRect pointer_screen = here ? here->availableGeometry() : QRect(0, 0, 1920, 1080);
    return ui::home_position(stored_pair(settings.value("popup_pos")), screens, pointer_screen, size());
}

void SearchPopup::show_popup() {
    _active_this_showing = isVisible() && isActiveWindow();
    _placing = true;
    resize(saved_size());
    SysUtil& os = sysutil();
    const WindowId front = os.foreground_window();
    if (!os.is_own(front, *this)) prev_fg = front;
    try {
        library.reload_nml_if_changed();
    } catch (...) {
        log::error_current(lcUi(), QStringLiteral("reload"));
    }
    if (telegram && telegram->load) telegram->load();
    const QPoint pos = home_position();
    move(pos);

    set_mode(QStringLiteral("search"));
    _saved_query.clear();
    _reset_spotify();
    _forget_playlist_rows();
    edit->clear();
    fill({});
    update_status();
    update_hint();

    // The picture of the DJ software is taken before the window covers it.
    if (settings.flag("auto_positions") && look_async) look_async(os.traktor_in_front());
    show_spot_offer();
    tag_row->hide();
    bug_btn->setVisible(edition::TESTER && bool(open_bug_report));
    show();
    move(pos);
    _placing = false;
    focus_popup();
}

void SearchPopup::prepare_first_opening() {
    if (isVisible() || testAttribute(Qt::WA_WState_Created)) return;
    // The first opening would otherwise pay, while the DJ waits, for the native window, the style
    // sheet's polish of every widget and the first glyphs of the Hebrew and emoji fonts. A
    // picture of the hidden window goes through all of it, and nothing shows.
    QElapsedTimer took;
    took.start();
    create();
    ensurePolished();
    if (layout()) layout()->activate();
    QImage picture(size(), QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    render(&picture);
    // The opening's picture of the DJ software, likewise.
    if (settings.flag("auto_positions")) sysutil().prepare_capture();
    qCInfo(lcUi, "search window prepared in %lld ms", took.elapsed());
}

void SearchPopup::hide_popup(bool restore_focus) {
    hide();
    if (restore_focus) sysutil().set_foreground(prev_fg);
}

void SearchPopup::mousePressEvent(QMouseEvent* ev) {
    if (auto_loading) {
        ev->accept();
        return;
    }
    if (ev->button() == Qt::LeftButton && windowHandle()) {
        const Qt::Edges edges = press_edges(ev->position().toPoint(), size());
        if (edges) {
            windowHandle()->startSystemResize(edges);
        } else {
            _user_moving = true;
            windowHandle()->startSystemMove();
        }
        return;
    }
    QWidget::mousePressEvent(ev);
}

void SearchPopup::resizeEvent(QResizeEvent* ev) {
    QWidget::resizeEvent(ev);
    if (isVisible() && !dragging && !auto_loading && !_placing) _save_size_timer->start();
}

void SearchPopup::_save_geometry() {
    settings.set("popup_size", {width(), height()});
    if (x() > -10000) settings.set("popup_pos", {x(), y()});
}

void SearchPopup::moveEvent(QMoveEvent* ev) {
    QWidget::moveEvent(ev);
    if (_user_moving && !dragging && !_placing && x() > -10000) _save_pos_timer->start();
}

void SearchPopup::_save_pos() {
    _user_moving = false;
    settings.set("popup_pos", {x(), y()});
    qCInfo(lcUi, "search window moved to [%d, %d]", x(), y());
}

void SearchPopup::reset_position() {
    settings.set("popup_pos", nullptr);
    if (isVisible()) move(home_position());
}

void SearchPopup::changeEvent(QEvent* ev) {
    if (ev->type() == QEvent::ActivationChange) {
        if (isActiveWindow()) _active_this_showing = true;
        else if (!dragging) QTimer::singleShot(150, this, &SearchPopup::_hide_if_inactive);
    }
    QWidget::changeEvent(ev);
}

void SearchPopup::hideEvent(QHideEvent* ev) {
    // A loss of the keyboard reported for an earlier showing must not close the next one, however
    // that one was opened.
    _active_this_showing = false;
    QWidget::hideEvent(ev);
}

void SearchPopup::_hide_if_inactive() {
    // The X server tells a closed window it lost the keyboard only a moment later; when the DJ
    // reopens it at once, that news must not close the new showing before it gets the keyboard.
    if (isVisible() && _active_this_showing && !isActiveWindow() && !dragging && !pinned() && !_menu_open) hide();
}

void SearchPopup::show_help() {
    HelpDialog dialog(MOD, nullptr, hotkeys::label(settings.text("hotkey")));
    dialog.show();
    dialog.raise();
    sysutil().activate_widget(dialog);
    dialog.exec();
}

void SearchPopup::send_bug() {
    if (open_bug_report) open_bug_report(settings);
}

}  // namespace quarlo
