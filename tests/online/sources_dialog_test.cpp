// The setup windows, offscreen: the YouTube key stored only when it works, the Spotify client id
// and the browser login, with the opened addresses recorded instead of a browser.
#include "core/settings.h"
#include "online/sources_dialog.h"
#include "online/spotify.h"
#include "online/youtube.h"
#include "online_fixture.h"
#include "util/http.h"

#include <QApplication>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QUrlQuery>
#include <gtest/gtest.h>
#include <thread>

namespace quarlo::test {

// Takes the addresses the windows hand to the browser.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    // Kept in the order they were opened, so a test can check both that nothing was opened and
    // what was.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by the name "open" given as a string in SetUp(). Renaming
    // it still compiles, but the addresses would no longer arrive.
    void open(const QUrl& url) { opened << url; }
};

}  // namespace quarlo::test

namespace quarlo {
namespace {

using test::HttpReply;

const QString GOOD = QStringLiteral("AIzaGoodKey");

class SourcesDialog : public ::testing::Test {
protected:
    QTemporaryDir dir;
    Settings settings{dir.path() + QStringLiteral("/settings.json")};
    // Accepts only the good key, as the service does.
    test::HttpServer youtube_api{[](const test::HttpRequestSeen& r) {
        // The key must be the last thing in the address and match in full, so one sent with its
        // surrounding spaces would be refused. An empty item list is enough for success.
        if (r.target.endsWith(QStringLiteral("key=") + GOOD)) return test::json_reply({{"items", test::Json::array()}});
        // The reason "keyInvalid" is what leads to the message about a wrong key that the first
        // test expects.
        return test::json_reply({{"error", {{"code", 400}, {"errors", test::Json::array({{{"reason", "keyInvalid"}}})}}}}, 400);
    }};
    test::UrlRecorder browser;

    // Both schemes are redirected, so a login or a help link opened by a window lands in the
    // recorder and starts no real browser.
    void SetUp() override {
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &browser, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    }
    // The handlers are global to the process and point at this fixture's recorder, so they must be
    // removed before it is destroyed.
    void TearDown() override {
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    }
    std::unique_ptr<YouTubeSource> youtube() {
        SourceOptions o;
        o.api = youtube_api.url(QStringLiteral("/youtube/v3"));
        return std::make_unique<YouTubeSource>(&settings, o);
    }
};

// Finds a button by its exact text and returns null if there is none, so the labels used in the
// tests have to follow those of the windows.
QPushButton* button(QWidget& w, const QString& text) {
    for (QPushButton* b : w.findChildren<QPushButton*>())
        if (b->text() == text) return b;
    return nullptr;
}

// Follows one key field through its cases: empty, wrong with nothing stored, right, wrong with a
// good key stored, and typed but never checked. check() shows its result before it returns, so no
// event loop is needed here.
TEST_F(SourcesDialog, TheYouTubeKeyIsStoredOnlyWhenItWorks) {
    auto yt = youtube();
    {
        // The inner block destroys this window before the next one is built, so the second window
        // can only know the key from the settings.
        YouTubeDialog d(yt.get(), settings);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("DJ Sorvane — חיבור ליוטיוב"));
        EXPECT_EQ(d.layoutDirection(), Qt::RightToLeft);
        EXPECT_EQ(d.minimumWidth(), 580);
        EXPECT_EQ(d.key->echoMode(), QLineEdit::Password);
        EXPECT_EQ(d.result->textFormat(), Qt::PlainText);
        d.check();
        EXPECT_EQ(d.result->text(), QStringLiteral("צריך להדביק את המפתח."));
        // No key stored: a wrong one leaves none.
        d.key->setText(QStringLiteral("wrong"));
        d.check();
        EXPECT_EQ(d.result->text(), QStringLiteral("✘ מפתח היוטיוב לא תקין — בדוק אותו ב'יוטיוב: חיבור…'"));
        // Nothing was stored before, so after a failed check the setting is empty again and the
        // source counts as not set up.
        EXPECT_EQ(settings.text("yt_api_key"), QString());
        EXPECT_FALSE(yt->configured());
        // The spaces around the key imitate a careless paste; they have to be gone from both the
        // request and the setting. The button is clicked instead of calling check(), which also
        // proves that the two are connected.
        d.key->setText(QStringLiteral("  ") + GOOD + QStringLiteral(" "));
        button(d, QStringLiteral("בדוק ושמור"))->click();
        EXPECT_EQ(d.result->text(), QStringLiteral("✔ יוטיוב מחובר! אפשר לסגור וללחוץ על הכפתור האדום בחלון החיפוש."));
        EXPECT_EQ(settings.text("yt_api_key"), GOOD);
    }
    // Opened again it shows the stored key; a wrong one now leaves the working one stored, and
    // closing without a check stores nothing.
    YouTubeDialog d(yt.get(), settings);
    EXPECT_EQ(d.key->text(), GOOD);
    d.key->setText(QStringLiteral("wrong"));
    d.check();
    // A failed check must leave the previous key in place, or trying out a new key would cut off a
    // working connection.
    EXPECT_EQ(settings.text("yt_api_key"), GOOD);
    d.key->setText(QStringLiteral("typed but not checked"));
    button(d, QStringLiteral("סגור"))->click();
    EXPECT_EQ(settings.text("yt_api_key"), GOOD);
    // findChild returns the first label of the window. The temporary window lives until the end of
    // the whole expression, so its text can still be read.
    EXPECT_TRUE(YouTubeDialog(yt.get(), settings).findChild<QLabel*>()->text().contains(QStringLiteral("console.cloud.google.com")));
}

TEST_F(SourcesDialog, TheSpotifyWindowStoresTheIdOpensTheLoginAndShowsItsEnd) {
    SpotifyOptions o;
    o.redirect_port = test::free_port();
    o.wait_slice = std::chrono::milliseconds(50);
    // This test never gets as far as an exchange of a code. The closed port makes sure that one
    // would fail on this machine.
    o.token = test::closed_port_url() + QStringLiteral("/api/token");
    SpotifySource sp(&settings, o);
    SpotifyDialog d(&sp, settings);
    EXPECT_EQ(d.windowTitle(), QStringLiteral("DJ Sorvane — חיבור לספוטיפיי"));
    EXPECT_TRUE(d.result->text().isEmpty());
    EXPECT_EQ(d.result->textFormat(), Qt::PlainText);
    // The redirect port is chosen at run time, so the instructions must show the address in use
    // and not a fixed one.
    EXPECT_TRUE(d.findChild<QLabel*>()->text().contains(sp_redirect(o.redirect_port)));

    d.cid->setText(QStringLiteral("  1234567890123456789 "));  // 19 characters
    // The length is counted after trimming: 19 characters are refused and the 20 used below are
    // accepted. A refusal comes before anything is stored or opened.
    d.login();
    EXPECT_EQ(d.result->text(), QStringLiteral("הדבק קודם את ה-Client ID (32 תווים) מהאפליקציה שיצרת."));
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_TRUE(settings.text("sp_client_id").isEmpty());

    d.cid->setText(QStringLiteral(" 12345678901234567890 "));
    button(d, QStringLiteral("התחבר לספוטיפיי"))->click();
    EXPECT_EQ(settings.text("sp_client_id"), QStringLiteral("12345678901234567890"));
    // Ends the test if no address was opened, because the lines below read the first one.
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(QUrlQuery(browser.opened[0]).queryItemValue(QStringLiteral("client_id")), QStringLiteral("12345678901234567890"));
    EXPECT_EQ(d.result->text(), QStringLiteral("נפתח דפדפן — היכנס לספוטיפיי ואשר את DJ Sorvane. מחכה…"));

    // The user refuses in the browser; the answer arrives queued and is shown as plain text.
    const QString state = QUrlQuery(browser.opened[0]).queryItemValue(QStringLiteral("state"));
    // The listener may still be starting, so refused connections are tried again for about 5
    // seconds. The error text is percent-encoded markup that decodes to "<b>no</b>".
    for (int i = 0; i < 250; ++i) {
        try {
            http::get(sp_redirect(o.redirect_port) + QStringLiteral("?error=%3Cb%3Eno%3C%2Fb%3E&state=") + state);
            break;
        } catch (const http::NetworkError&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The result is queued for the window's thread and is shown only when events are processed.
    // The loop ends once the failure mark appears, or after about 3 seconds.
    for (int i = 0; i < 300 && !d.result->text().startsWith(u'✘'); ++i) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The tags stay visible as typed because the label is set to plain text; text from outside
    // must not be able to format the window.
    EXPECT_EQ(d.result->text(), QStringLiteral("✘ ספוטיפיי לא אישר: <b>no</b>"));

    // Calls the slot directly to see the success text, since this test has no service that would
    // complete a login.
    d.on_login(true, QStringLiteral("מחובר כ-Me"));
    EXPECT_EQ(d.result->text(), QStringLiteral("✔ מחובר כ-Me — אפשר לסגור וללחוץ על הכפתור הירוק."));

    settings.set("sp_refresh_token", "RT");
    // A new window reads the stored token when it is built and reports the connection without a
    // login.
    EXPECT_EQ(SpotifyDialog(&sp, settings).result->text(), QStringLiteral("✔ מחובר לספוטיפיי."));
    // Logging out drops the connection but keeps the client id, so the user can log in again
    // without pasting it.
    button(d, QStringLiteral("התנתק"))->click();
    EXPECT_EQ(d.result->text(), QStringLiteral("התנתקת מספוטיפיי."));
    EXPECT_FALSE(sp.configured());
    EXPECT_EQ(settings.text("sp_client_id"), QStringLiteral("12345678901234567890"));
    // Trimming affects only the stored id; the field keeps what the user typed, spaces included.
    EXPECT_EQ(d.cid->text(), QStringLiteral(" 12345678901234567890 "));
}

}  // namespace
}  // namespace quarlo

#include "sources_dialog_test.moc"
