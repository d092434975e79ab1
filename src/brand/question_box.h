#pragma once
// The boxes the program raises by itself (an offer shortly after the DJ program starts, the notice
// after an update) come up at a moment the DJ did not choose, maybe while typing into another
// window. Such a box refuses the keys of its first moment, so that no key meant for something else
// presses one of its buttons, and it steps back, hidden and unanswered, when the DJ opens the
// search window; whoever raised it asks again later. Boxes the DJ asked for go through here too
// and are left as they are. Everything here runs on the UI thread.
class QAbstractButton;
class QMessageBox;
class QWidget;

namespace quarlo::question_box {

// How long a fresh question refuses keys and keeps its buttons disabled.
inline constexpr int GUARD_MS = 1000;
// The result code of a box that stepped back: none of its buttons was pressed.
inline constexpr int STEPPED_BACK = -2;

// For `ms` from now, key presses, key releases and shortcuts aimed at `box` or any of its
// children are swallowed, a request to close it is refused, and its buttons are disabled; then
// the buttons are as they were and the default one has the focus.
void guard(QWidget& box, int ms = GUARD_MS);

// While one lives, the next box that goes through `prepare` is a question nobody asked for. The
// first box takes the mark: boxes that open from it (a question the DJ's answer leads to, a box
// opened meanwhile from the tray) are not such questions.
class Unasked {
public:
    Unasked();
    ~Unasked();
    Unasked(const Unasked&) = delete;
    Unasked& operator=(const Unasked&) = delete;
};

// Every box of this kind calls it before it shows. Under an Unasked mark: the box is guarded and
// becomes the question on the screen. Otherwise nothing happens.
void prepare(QMessageBox& box);
// `prepare`, then the box's own modal run: the button clicked; none when the box was closed
// another way or stepped back.
QAbstractButton* exec(QMessageBox& box);
// Whether `box` stepped back rather than being answered or closed.
bool stepped_back(const QMessageBox& box);

// The question nobody asked for that is on the screen now, if any.
QWidget* showing();
// The question on the screen steps back: it is hidden without an answer, a modal one's run ends
// with STEPPED_BACK, and one that deletes itself when closed is deleted. True when one did.
bool step_back();

}  // namespace quarlo::question_box
