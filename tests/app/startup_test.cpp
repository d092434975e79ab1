#include "app/startup.h"

#include "support/temp_env.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <gtest/gtest.h>

using namespace quarlo;

namespace {

struct Seen {
    QString title, text, informative;
    QStringList buttons;
    Qt::LayoutDirection direction = Qt::LeftToRight;
    bool on_top = false;
    bool other_windows_hidden = false;
};

// Reads the modal box as soon as it is up, then closes it with its close button.
Seen run_tell(std::exception_ptr e, QWidget* already_shown = nullptr) {
    Seen seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        poll.stop();
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.informative = box->informativeText();
        for (QAbstractButton* b : box->buttons()) seen.buttons << b->text();
        seen.direction = box->layoutDirection();
        seen.on_top = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        seen.other_windows_hidden = already_shown && !already_shown->isVisible();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == QStringLiteral("סגור")) b->click();
    });
    poll.start(20);
    startup::tell(e);
    return seen;
}

}  // namespace

TEST(Startup, FailureMessageIsRightToLeftWithTheScrubbedTechnicalLine) {
    test::ScopedEnv user("USERNAME", QStringLiteral("deejay"));
    QWidget splash;
    splash.show();
    const auto e = std::make_exception_ptr(std::runtime_error("cannot open C:\\Users\\deejay\\x.db for deejay"));
    const Seen seen = run_tell(e, &splash);
    EXPECT_EQ(seen.title, QStringLiteral("DJ Sorvane"));
    EXPECT_EQ(seen.text, QStringLiteral("\u200Fהתוכנה לא הצליחה להיפתח.\n\u200Fנסה להפעיל מחדש את המחשב ולפתוח שוב."));
    // This build has no server address: the photograph hint and the close button only.
    EXPECT_EQ(seen.informative, QStringLiteral("\u200Fאם זה קורה שוב, צלם את ההודעה הזאת ושלח למי שנתן לך את התוכנה.\n"
                                               "\u2066std::runtime_error: cannot open <קובץ>\u2069"));
    EXPECT_EQ(seen.buttons, QStringList{QStringLiteral("סגור")});
    EXPECT_EQ(seen.direction, Qt::RightToLeft);
    EXPECT_TRUE(seen.on_top);
    EXPECT_TRUE(seen.other_windows_hidden);
}

TEST(Startup, TechnicalLineIsCutToTwoHundredCharactersAfterTheScrub) {
    const auto e = std::make_exception_ptr(std::runtime_error(std::string(300, 'x')));
    const QString line = startup::short_text(e);
    EXPECT_EQ(line.size(), 200);
    EXPECT_TRUE(line.startsWith(QStringLiteral("std::runtime_error: xxx")));
    struct Odd {};
    // An exception without a message: its type name alone.
    EXPECT_TRUE(startup::short_text(std::make_exception_ptr(Odd{})).endsWith(QStringLiteral("::Odd")));
}

TEST(Startup, AnExceptionEscapingASlotIsLoggedAndTheLoopGoesOn) {
    test::LogCapture capture;
    bool after = false;
    QTimer::singleShot(0, [] { throw std::runtime_error("slot failed"); });
    QTimer::singleShot(10, [&] { after = true; });
    for (int i = 0; i < 50 && !after; ++i) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    EXPECT_TRUE(after);
    ASSERT_EQ(capture.count(QStringLiteral("Uncaught"), QStringLiteral("ERROR")), 1);
    EXPECT_TRUE(capture.records().front().message.contains(QStringLiteral("std::runtime_error: slot failed")));
}
