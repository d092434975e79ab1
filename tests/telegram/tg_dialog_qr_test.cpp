// The QR route of the connection window: the picture, the polling on one timer, expired codes,
// scans with and without a two-step password, and leaving the route.
#include "tg_dialog_fixture.h"

#include <QElapsedTimer>
#include <QImage>
#include <cstdio>

using namespace quarlo;
using namespace quarlo::test;

namespace {

// Plays a QR login from both sides: the test renews or scans the code on the scripted account, and
// the window has to notice it through its polling timer. With a key of the build and no own key,
// the window opens in easy mode and reaches the "qr" step once events run. Each poll works on one
// pending wait held in _qr_future, so most tests call waiting() before they renew, scan or leave,
// to act on a wait that is really under way. After that they read the step, the visible widgets
// and the state of the timer.
class QrRoute : public DialogTest {
protected:
    // Lets the window poll until its wait for the code on screen has been handed over.
    static bool waiting(const TelegramDialog& d) {
        return wait_until([&d] { return d._qr_future.has_value(); });
    }
};

TEST(QrPixmap, ASquareOfPureBlackAndWhiteModulesThatReadsBackAsTheCode) {
    // The second text is 317 characters long and needs many more modules, so the same 220 pixels
    // are also tried with much smaller cells.
    for (const QString& text : {QStringLiteral("tg://login?token=AQ"), QStringLiteral("tg://login?token=") + QString(300, QLatin1Char('Z'))}) {
        const auto m = tg_dialog::qr_matrix(text);
        ASSERT_TRUE(m);
        const QImage img = tg_dialog::qr_pixmap(text).toImage().convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(img.size(), QSize(220, 220));
        for (int y = 0; y < 220; ++y)
            for (int x = 0; x < 220; ++x) {
                // RGB32 pixels carry 0xFF in the top byte. The mask drops it, so black compares as
                // 0 and white as 0xFFFFFF; a grey from smoothed scaling would match neither.
                const QRgb p = img.pixel(x, y) & 0xFFFFFF;
                ASSERT_TRUE(p == 0 || p == 0xFFFFFF) << x << "," << y;
            }
        // Each module read at the centre of its block gives the matrix back, quiet zone white.
        const int n = int(m->size());
        // The cell is a fraction, as 220 is rarely a multiple of n. With n = 29 it is about 7.59
        // pixels: module 0 is read at pixel 3 and module 28 at pixel 216, both well inside their
        // blocks.
        const double cell = 220.0 / n;
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                const bool dark = (img.pixel(int((x + 0.5) * cell), int((y + 0.5) * cell)) & 0xFFFFFF) == 0;
                ASSERT_EQ(dark, (*m)[y][x]) << x << "," << y;
            }
        // Walks the four edges, with b as the distance from the border. At n = 29 the two quiet
        // modules give int(15.17) = 15 pixels, so b runs from 0 to 14.
        for (int i = 0; i < 220; ++i)
            for (int b = 0; b < int(2 * cell); ++b) {
                ASSERT_EQ(img.pixel(i, b) & 0xFFFFFF, 0xFFFFFFu);
                ASSERT_EQ(img.pixel(b, i) & 0xFFFFFF, 0xFFFFFFu);
                ASSERT_EQ(img.pixel(i, 219 - b) & 0xFFFFFF, 0xFFFFFFu);
                ASSERT_EQ(img.pixel(219 - b, i) & 0xFFFFFF, 0xFFFFFFu);
            }
    }
    // Text that has no matrix gives a null pixmap, which a caller can tell from a picture.
    EXPECT_TRUE(tg_dialog::qr_pixmap(QString(3000, QLatin1Char('x'))).isNull());
}

TEST_F(QrRoute, EasyModeOpensOnACodeRenewedInPlaceOnOneTimerUntilTheScan) {
    build_key();
    td->add_chat(G1, QStringLiteral("One"));
    // The source is built here, before the clock starts, because open() makes one when there is
    // none. The printed time is then that of the window and its first code.
    make();
    QElapsedTimer clock;
    clock.start();
    auto d = open();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("qr"); }));
    std::printf("window open to the first QR code: %lld ms\n", static_cast<long long>(clock.elapsed()));
    EXPECT_TRUE(d->easy);
    EXPECT_EQ(d->intro->text(), tg_dialog::INTRO_EASY);
    EXPECT_TRUE(shown(d->qr));
    EXPECT_EQ(d->qr->pixmap().size(), QSize(220, 220));
    EXPECT_FALSE(shown(d->btn) || shown(d->qr_btn) || shown(d->app_key_btn));
    EXPECT_TRUE(shown(d->phone_btn) && shown(d->own_btn));
    EXPECT_FALSE(row(*d, d->api_id) || row(*d, d->api_hash) || row(*d, d->phone));
    EXPECT_EQ(d->status->text(), tg_dialog::QR_HELP);
    // Kept to compare with later, since a renewal has to go on with this very timer object.
    QTimer* timer = d->_qr_timer;
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 500);

    for (int round = 0; round < 2; ++round) {
        // The cache key changes when the label gets another pixmap. It is read before the renewal,
        // or the new picture could already be the one compared against.
        const qint64 before = d->qr->pixmap().cacheKey();
        ASSERT_TRUE(waiting(*d));
        td->renew_qr();
        ASSERT_TRUE(wait_until([&] { return d->qr->pixmap().cacheKey() != before; })) << round;
        EXPECT_EQ(d->step, QStringLiteral("qr"));
        EXPECT_EQ(d->status->text(), tg_dialog::QR_HELP);
        EXPECT_EQ(d->_qr_timer, timer);
        EXPECT_TRUE(timer->isActive());
    }
    // Two renewals have passed, so a timer started per code would show up here as a second or
    // third child.
    EXPECT_EQ(d->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(), 1);

    // The last renewal used up the earlier wait; the scan has to meet the one that follows it.
    ASSERT_TRUE(waiting(*d));
    td->scan_qr();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("group"); }));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(shown(d->qr));
    EXPECT_EQ(items(*d), (std::vector<std::pair<QString, bool>>{{QStringLiteral("One"), false}}));
    EXPECT_EQ(settings->text("tg_login"), QStringLiteral("app"));
    EXPECT_EQ(settings->text("tg_api_id"), QString());  // easy mode never touches the key settings
}

TEST_F(QrRoute, AScanOfAnAccountWithATwoStepPasswordAsksForIt) {
    build_key();
    // The password is what matters here: the scan replaces the phone number and the code, and the
    // account then still asks for it.
    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"), QStringLiteral("pw"));
    auto d = open();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("qr"); }));
    ASSERT_TRUE(waiting(*d));
    td->scan_qr();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("password"); }));
    EXPECT_FALSE(d->_qr_timer->isActive());
    EXPECT_TRUE(row(*d, d->password));
    // focusWidget names the child that has the focus within its window, even when the window is
    // not the active one, so this also holds offscreen.
    EXPECT_EQ(d->focusWidget(), d->password);
    EXPECT_EQ(d->btn->text(), QStringLiteral("התחבר"));
    EXPECT_TRUE(shown(d->btn));
    EXPECT_FALSE(shown(d->qr) || shown(d->qr_btn) || shown(d->phone_btn) || shown(d->own_btn) || shown(d->app_key_btn));
    EXPECT_EQ(d->status->text(), QStringLiteral("סרקת ✔ לחשבון שלך יש אימות דו-שלבי: הקלד את הסיסמה שלך בטלגרם ולחץ התחבר."));
    d->password->setText(QStringLiteral("pw"));
    // The step is read right after the click with no waiting in between, so the click has to
    // return with the login already finished.
    d->btn->click();
    EXPECT_EQ(d->step, QStringLiteral("group"));
}

TEST_F(QrRoute, ThePhoneRouteStopsThePollingAndTheQrButtonRestartsTheSameTimer) {
    build_key();
    auto d = open();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("qr"); }));
    QTimer* timer = d->_qr_timer;
    // Leaves the route with a wait still open, so that coming back has an old answer to ignore.
    ASSERT_TRUE(waiting(*d));
    d->phone_btn->click();
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(shown(d->qr) || shown(d->phone_btn));
    EXPECT_TRUE(row(*d, d->phone) && shown(d->btn) && shown(d->qr_btn));
    EXPECT_FALSE(row(*d, d->api_id));  // easy mode keeps the key rows hidden
    EXPECT_EQ(d->btn->text(), QStringLiteral("שלח קוד"));
    EXPECT_EQ(d->status->text(), QStringLiteral("הקלד את מספר הטלפון של חשבון הטלגרם שלך ולחץ 'שלח קוד'."));

    d->qr_btn->click();
    EXPECT_EQ(d->step, QStringLiteral("qr"));
    EXPECT_EQ(d->_qr_timer, timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_FALSE(d->_qr_future.has_value());  // the earlier wait's answer is never read
    EXPECT_FALSE(shown(d->qr_btn));
    EXPECT_TRUE(shown(d->phone_btn) && shown(d->qr));
    // The restarted route needs a wait of its own before the scan, as the first one was dropped.
    ASSERT_TRUE(waiting(*d));
    td->scan_qr();
    EXPECT_TRUE(wait_until([&] { return d->step == QLatin1String("group"); }));
}

TEST_F(QrRoute, TheOwnKeySwitchStopsThePollingAndWritesNothing) {
    build_key();
    auto d = open();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("qr"); }));
    d->own_btn->click();
    EXPECT_FALSE(d->easy);
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    EXPECT_FALSE(d->_qr_timer->isActive());
    EXPECT_FALSE(shown(d->qr) || shown(d->phone_btn) || shown(d->own_btn));
    EXPECT_TRUE(shown(d->btn) && shown(d->qr_btn) && shown(d->app_key_btn));
    EXPECT_TRUE(row(*d, d->api_id) && row(*d, d->api_hash) && row(*d, d->phone));
    EXPECT_TRUE(d->intro->text().startsWith(tg_dialog::INTRO));
    EXPECT_TRUE(d->intro->text().endsWith(QStringLiteral("השאר את שני השדות ריקים כדי להשתמש במפתח של התוכנה.</span>")));
    EXPECT_EQ(d->status->text(), QStringLiteral("הקלד את המפתח שלך ואת מספר הטלפון, או לחץ 'התחבר עם QR'."));
    // Switching the view is not a choice of key yet. The settings stay empty until a usable key is
    // sent with the form.
    EXPECT_TRUE(settings->text("tg_api_id").isEmpty() && settings->text("tg_api_hash").isEmpty());
}

TEST_F(QrRoute, TheWayBackToTheProgramsKeyClearsTheOwnKeyEvenWhenTheQrStepFails) {
    build_key();
    // A stored own key goes before the key of the build, so the window opens in key mode although
    // both exist.
    own_key();
    auto d = open();
    EXPECT_FALSE(d->easy);
    EXPECT_TRUE(shown(d->app_key_btn));
    td->never_answer(QStringLiteral("requestQrCodeAuthentication"));
    // Set after open(), so the opening keeps its 20 seconds and just the unanswered QR request
    // runs into the short limit.
    d->call_seconds = 0.5;
    d->app_key_btn->click();
    EXPECT_TRUE(d->easy);
    EXPECT_EQ(settings->text("tg_api_id"), QString());
    EXPECT_EQ(settings->text("tg_api_hash"), QString());
    EXPECT_TRUE(d->api_id->text().isEmpty() && d->api_hash->text().isEmpty());
    EXPECT_EQ(d->intro->text(), tg_dialog::INTRO_EASY);
    EXPECT_FALSE(shown(d->app_key_btn) || shown(d->qr));
    EXPECT_TRUE(shown(d->own_btn));
    EXPECT_FALSE(row(*d, d->api_id) || row(*d, d->phone));
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    EXPECT_TRUE(d->status->text().startsWith(QStringLiteral("<span style='color:#e5484d'>שגיאה: ")));
    // 111 is the id from build_key: the client had already moved to the program's key when the QR
    // request failed, so the error does not bring the own key back.
    EXPECT_EQ(td->last_api_id(), 111);
}

TEST_F(QrRoute, CancelDuringTheQrStepClosesAtOnceAndStopsThePolling) {
    build_key();
    auto d = open();
    ASSERT_TRUE(wait_until([&] { return d->step == QLatin1String("qr"); }));
    ASSERT_TRUE(waiting(*d));
    d->reject();
    EXPECT_EQ(d->result(), QDialog::Rejected);
    EXPECT_FALSE(d->isVisible());
    EXPECT_FALSE(d->_qr_timer->isActive());
    // The wait still pending on the Telegram thread is never read; a scan now changes nothing.
    td->scan_qr();
    // A condition that is never true makes this a plain pause with events running. Its 700 ms are
    // longer than the 500 ms between polls, so a timer still running would have fired at least
    // once.
    wait_until([] { return false; }, 700);
    EXPECT_EQ(d->step, QStringLiteral("qr"));
}

}  // namespace
