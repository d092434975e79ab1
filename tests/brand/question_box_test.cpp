#include "brand/question_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

bool any_enabled(const QMessageBox& box) {
    const QList<QAbstractButton*> buttons = box.buttons();
    return std::any_of(buttons.begin(), buttons.end(), [](QAbstractButton* b) { return b->isEnabled(); });
}

// A box with a default button, as the offers have, and an escape button.
struct Offer {
    QMessageBox box;
    QPushButton* yes = box.addButton(QStringLiteral("כן"), QMessageBox::AcceptRole);
    QPushButton* later = box.addButton(QStringLiteral("לא עכשיו"), QMessageBox::RejectRole);
    Offer() { box.setDefaultButton(later); }
};

// A box that nothing answers is closed after 10 s, so that a fault fails the test instead of
// holding it.
struct Watchdog {
    QTimer timer;
    Watchdog() {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [] {
            if (QWidget* w = QApplication::activeModalWidget()) w->close();
        });
        timer.start(10000);
    }
};

// A key that reaches a fresh question, whichever of its parts has the focus, presses nothing;
// once its first moment is over, its buttons work again and a click answers it.
TEST(QuestionBox, TheKeysOfTheFirstMomentPressNothing) {
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(QKeySequence(key).toString().toStdString());
        Offer offer;
        Watchdog watchdog;
        bool off_at_first = false, still_there = false, on_after = false;
        QElapsedTimer shown;
        QTimer::singleShot(100, &offer.box, [&] {
            off_at_first = !any_enabled(offer.box);
            // At the box, at the focused part, and at each button.
            QTest::keyClick(&offer.box, key);
            if (QWidget* focus = offer.box.focusWidget()) QTest::keyClick(focus, key);
            QTest::keyClick(offer.yes, key);
            QTest::keyClick(offer.later, key);
            // The window manager's close key asks the box to close.
            offer.box.close();
            still_there = offer.box.isVisible() && !offer.box.clickedButton();
        });
        QTimer::singleShot(question_box::GUARD_MS + 200, &offer.box, [&] {
            on_after = offer.yes->isEnabled() && offer.later->isEnabled();
            QTest::mouseClick(offer.yes, Qt::LeftButton);
        });
        QAbstractButton* answer = nullptr;
        {
            const question_box::Unasked unasked;
            shown.start();
            answer = question_box::exec(offer.box);
        }
        EXPECT_TRUE(off_at_first);
        EXPECT_TRUE(still_there) << "a key answered the fresh box";
        EXPECT_TRUE(on_after);
        EXPECT_EQ(answer, offer.yes);
        EXPECT_GE(shown.elapsed(), question_box::GUARD_MS);
        EXPECT_TRUE(watchdog.timer.isActive());
    }
}

// After the first moment the box answers its keys as any box does: the default button takes
// the Enter key.
TEST(QuestionBox, AfterItsFirstMomentTheBoxTakesItsKeys) {
    Offer offer;
    Watchdog watchdog;
    QTimer::singleShot(question_box::GUARD_MS + 200, &offer.box, [&] {
        QTest::keyClick(offer.box.focusWidget() ? offer.box.focusWidget() : &offer.box, Qt::Key_Return);
    });
    const question_box::Unasked unasked;
    EXPECT_EQ(question_box::exec(offer.box), offer.later);
}

// A box the DJ asked for is not guarded and never steps back; under one mark only the first box
// is a question nobody asked for.
TEST(QuestionBox, OnlyTheFirstBoxUnderTheMarkIsGuarded) {
    Offer asked;
    QTimer::singleShot(0, &asked.box, [&] {
        EXPECT_TRUE(any_enabled(asked.box));
        EXPECT_FALSE(question_box::step_back());
        QTest::mouseClick(asked.yes, Qt::LeftButton);
    });
    EXPECT_EQ(question_box::exec(asked.box), asked.yes);

    const question_box::Unasked unasked;
    Offer first, second;
    question_box::prepare(first.box);
    question_box::prepare(second.box);
    EXPECT_FALSE(any_enabled(first.box));
    EXPECT_TRUE(any_enabled(second.box));
}

// A modal question that steps back ends its run unanswered; a non-modal one that deletes itself
// when closed is gone; a question the DJ closed has nothing to step back.
TEST(QuestionBox, AQuestionStepsBackUnanswered) {
    Offer offer;
    Watchdog watchdog;
    bool was_showing = false;
    QTimer::singleShot(100, &offer.box, [&] {
        was_showing = question_box::showing() == &offer.box;
        EXPECT_TRUE(question_box::step_back());
        EXPECT_FALSE(offer.box.isVisible());
        EXPECT_EQ(question_box::showing(), nullptr);
    });
    bool rejected = false, finished = false;
    QObject::connect(&offer.box, &QDialog::rejected, [&] { rejected = true; });
    QObject::connect(&offer.box, &QDialog::finished, [&] { finished = true; });
    {
        const question_box::Unasked unasked;
        EXPECT_EQ(question_box::exec(offer.box), nullptr);
    }
    EXPECT_TRUE(was_showing);
    EXPECT_TRUE(question_box::stepped_back(offer.box));
    EXPECT_EQ(offer.box.result(), question_box::STEPPED_BACK);
    EXPECT_FALSE(rejected || finished) << "a box that stepped back ran its answer";
    EXPECT_FALSE(question_box::step_back());

    QPointer<QMessageBox> notice = new QMessageBox;
    notice->setStandardButtons(QMessageBox::Ok);
    notice->setAttribute(Qt::WA_DeleteOnClose);
    {
        const question_box::Unasked unasked;
        question_box::prepare(*notice);
    }
    notice->show();
    EXPECT_TRUE(question_box::step_back());
    EXPECT_TRUE(QTest::qWaitFor([&] { return notice.isNull(); }, 5000));

    QPointer<QMessageBox> closed = new QMessageBox;
    closed->setStandardButtons(QMessageBox::Ok);
    closed->setAttribute(Qt::WA_DeleteOnClose);
    {
        const question_box::Unasked unasked;
        question_box::prepare(*closed);
    }
    closed->show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !closed || (closed->close(), !closed); }, question_box::GUARD_MS + 5000))
        << "a question could not be closed after its first moment";
    EXPECT_EQ(question_box::showing(), nullptr);
    EXPECT_FALSE(question_box::step_back());
}

}  // namespace
