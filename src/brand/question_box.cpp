#include "brand/question_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <vector>

namespace quarlo::question_box {
namespace {

const char* const STEPPED_BACK_MARK = "quarlo_stepped_back";
const char* const PREPARED_MARK = "quarlo_question_prepared";

bool& marked() {
    static bool mark = false;
    return mark;
}

QPointer<QWidget>& current() {
    static QPointer<QWidget> box;
    return box;
}

// Watches the whole application rather than each widget: the box makes some of its children only
// when it shows (the button row, the labels), and a key goes to whichever of them has the focus.
class KeyGuard : public QObject {
public:
    KeyGuard(QWidget& box, int ms) : QObject(&box), box_(&box) {
        disable_buttons();
        qApp->installEventFilter(this);
        QTimer::singleShot(ms, this, [this] { end(); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
            return aimed_at_box(watched);
        case QEvent::ShortcutOverride:
            // Accepted, the key is no shortcut anywhere; it then comes as a key press and is
            // swallowed like the others.
            if (!aimed_at_box(watched)) return false;
            event->accept();
            return true;
        case QEvent::Close:
            // The window manager's close key (Alt+F4) would count as the box's escape button.
            if (watched != box_) return false;
            event->ignore();
            return true;
        case QEvent::Show:
            // A message box adds its OK button as it shows, when it was given none.
            if (watched == box_) QTimer::singleShot(0, this, [this] { disable_buttons(); });
            return false;
        default:
            return false;
        }
    }

private:
    void disable_buttons() {
        if (ended_ || !box_) return;
        for (QAbstractButton* b : box_->findChildren<QAbstractButton*>()) {
            if (!b->isEnabled()) continue;
            b->setEnabled(false);
            disabled_.emplace_back(b);
        }
    }

    bool aimed_at_box(QObject* watched) const {
        auto* w = qobject_cast<QWidget*>(watched);
        return w && box_ && (w == box_ || box_->isAncestorOf(w));
    }

    void end() {
        ended_ = true;
        qApp->removeEventFilter(this);
        for (const QPointer<QAbstractButton>& b : disabled_)
            if (b) b->setEnabled(true);
        // A disabled button could not take the focus the box gave it when it showed.
        if (box_ && box_->isVisible()) {
            QAbstractButton* focus = nullptr;
            if (auto* message = qobject_cast<QMessageBox*>(box_.data())) focus = message->defaultButton();
            for (const QPointer<QAbstractButton>& b : disabled_)
                if (!focus && b) focus = b;
            if (focus && !qobject_cast<QAbstractButton*>(box_->focusWidget())) focus->setFocus(Qt::OtherFocusReason);
        }
        deleteLater();
    }

    QPointer<QWidget> box_;
    std::vector<QPointer<QAbstractButton>> disabled_;
    bool ended_ = false;
};

}  // namespace

void guard(QWidget& box, int ms) { new KeyGuard(box, ms); }

Unasked::Unasked() { marked() = true; }

Unasked::~Unasked() { marked() = false; }

void prepare(QMessageBox& box) {
    if (!marked() || box.property(PREPARED_MARK).toBool()) return;
    marked() = false;
    box.setProperty(PREPARED_MARK, true);
    box.setProperty(STEPPED_BACK_MARK, false);
    guard(box);
    current() = &box;
}

QAbstractButton* exec(QMessageBox& box) {
    prepare(box);
    box.exec();
    return stepped_back(box) ? nullptr : box.clickedButton();
}

bool stepped_back(const QMessageBox& box) { return box.property(STEPPED_BACK_MARK).toBool(); }

QWidget* showing() {
    QPointer<QWidget>& box = current();
    if (box && !box->isVisible()) box = nullptr;
    return box.data();
}

bool step_back() {
    QWidget* box = showing();
    if (!box) return false;
    current() = nullptr;
    box->setProperty(STEPPED_BACK_MARK, true);
    // Hidden, not closed: no button's answer and no close handler runs, and a modal run ends.
    if (auto* dialog = qobject_cast<QDialog*>(box)) dialog->setResult(STEPPED_BACK);
    box->hide();
    if (box->testAttribute(Qt::WA_DeleteOnClose)) box->deleteLater();
    return true;
}

}  // namespace quarlo::question_box
