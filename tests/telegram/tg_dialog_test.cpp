// The connection window's key mode and phone route, its error texts, the group choice and the
// links of its intro.
#include "tg_dialog_fixture.h"

#include "support/temp_env.h"
#include "telegram/tg_errors.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

using namespace quarlo;
using namespace quarlo::test;

namespace {

// Drives the connection window as a person would: a test sets the scripted account's answers,
// fills fields and clicks, then reads the step, the status text and how many requests of a kind
// were sent. A click runs an event loop until the answer or the call_seconds limit comes, so most
// results are checked on the very next line. Since open() builds a source only when there is none,
// tests that save groups beforehand call make() first. Two tests build the window without showing
// it and call its error texts or its link handler directly.
const QString KEY_TEXT = QStringLiteral("צריך למלא קודם api_id (מספר) ו-api_hash.");

class Dialog : public DialogTest {};

// Receives what the desktop services would hand to the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // Addresses in the order they came, which the link test relies on when it reads them by index.
    QStringList opened;
public Q_SLOTS:
    // QDesktopServices calls this slot by its name, so it has to stay a slot with one QUrl, and
    // the class needs its moc output at the end of the file.
    void open(const QUrl& url) { opened << url.toString(); }
};

// With neither a key of the build nor a stored own key, the window has to ask for one and starts
// in key mode.
TEST_F(Dialog, KeyModeOpensOnTheKeyFieldsAndStoresOnlyAKeyTheSourceCanUse) {
    auto d = open();
    EXPECT_FALSE(d->easy);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("DJ Sorvane — חיבור לטלגרם"));
    EXPECT_EQ(d->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    EXPECT_EQ(d->intro->text(), tg_dialog::INTRO);
    EXPECT_TRUE(row(*d, d->api_id) && row(*d, d->api_hash) && row(*d, d->phone));
    EXPECT_FALSE(row(*d, d->code) || row(*d, d->password) || row(*d, d->groups));
    EXPECT_TRUE(shown(d->btn) && shown(d->qr_btn));
    EXPECT_FALSE(shown(d->phone_btn) || shown(d->own_btn) || shown(d->app_key_btn) || shown(d->qr));
    EXPECT_EQ(d->btn->text(), QStringLiteral("שלח קוד"));
    // The hash can be read while it is being typed and is masked otherwise.
    EXPECT_EQ(d->api_hash->echoMode(), QLineEdit::PasswordEchoOnEdit);
    EXPECT_TRUE(d->status->text().isEmpty());

    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"));
    // The number is a good one, so each refusal below can come from the key alone.
    d->phone->setText(QStringLiteral("050-1234567"));
    // A refused key sends nothing and leaves no half of it in the settings.
    const std::pair<const char*, const char*> refused[] = {
        {"12a45", "0123456789abcdef0123456789abcdef"},
        {"12345", "0123456789abcdef012"},              // 19 characters
        {"12345", "0123456789 abcdef0123456789abcdef"},  // a blank inside
        {"", ""},                                        // no key of the build to fall back on
    };
    for (const auto& [id, hash] : refused) {
        // Cleared on each round, or the text of the previous refusal would let a silent one pass.
        d->status->clear();
        d->api_id->setText(QString::fromUtf8(id));
        d->api_hash->setText(QString::fromUtf8(hash));
        d->btn->click();
        EXPECT_EQ(d->status->text(), KEY_TEXT) << id << " " << hash;
        EXPECT_EQ(d->step, QStringLiteral("send_code"));
        // The first pair has a usable hash and the second a usable id. Both settings are read, so
        // storing the good half before checking the other would be noticed.
        EXPECT_EQ(settings->text("tg_api_id"), QString());
        EXPECT_EQ(settings->text("tg_api_hash"), QString());
    }
    EXPECT_EQ(td->requests(QStringLiteral("setAuthenticationPhoneNumber")), 0);

    // Blanks around a value are trimmed, so " 12345 " is stored as "12345", while the blank inside
    // the hash above was refused.
    d->api_id->setText(QStringLiteral(" 12345 "));
    d->api_hash->setText(QStringLiteral("  ") + OWN_HASH + QStringLiteral("\t"));
    d->btn->click();
    EXPECT_EQ(d->step, QStringLiteral("code"));
    // The id is kept as JSON text, not as a number; a comparison with the number 12345 would fail.
    EXPECT_EQ(settings->value("tg_api_id"), Settings::Json("12345"));
    EXPECT_EQ(settings->value("tg_api_hash"), Settings::Json(OWN_HASH.toStdString()));
    EXPECT_EQ(td->last_api_id(), 12345);
}

TEST_F(Dialog, PhoneCodeAndPasswordLeadToTheGroupsAndTheSaveKeepsTheTickedOnesInListOrder) {
    own_key();
    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"), QStringLiteral("s3cret pass "));
    // Markup and a right-to-left mark in a title show whether the list and the save keep it
    // exactly as the account gives it.
    const QString marked = QStringLiteral("<b>Three</b>\u200F");
    td->add_chat(G1, QStringLiteral("One"));
    td->add_chat(G2, QStringLiteral("Two"), QStringLiteral("chatTypeSupergroup"), true);
    td->add_chat(G3, marked);
    make();
    // One saved group is still in the account under a new title, the other is not there at all.
    // Together they test the refreshed title and the dropped entry.
    src->set_chats({{G3, QStringLiteral("old title")}, {-5, QStringLiteral("gone")}});
    LogCapture log;
    auto d = open();
    EXPECT_FALSE(d->easy);  // a valid own key is stored
    EXPECT_EQ(d->api_id->text(), QStringLiteral("12345"));

    // An empty field is normalized to "+" and written back before its length is checked, which is
    // why the field changes even though nothing is sent.
    d->phone->setText(QString());
    d->btn->click();
    EXPECT_EQ(d->phone->text(), QStringLiteral("+"));
    EXPECT_EQ(d->status->text(), QStringLiteral("צריך למלא מספר טלפון."));
    d->phone->setText(QStringLiteral("123456"));  // "+123456": 7 characters
    d->btn->click();
    EXPECT_EQ(d->status->text(), QStringLiteral("צריך למלא מספר טלפון."));
    EXPECT_EQ(td->requests(QStringLiteral("setAuthenticationPhoneNumber")), 0);

    d->phone->setText(QStringLiteral("1234567"));  // "+1234567": 8 characters go on
    d->btn->click();
    EXPECT_EQ(d->phone->text(), QStringLiteral("+1234567"));
    // This number passes the window's own length check and is refused by the account, whose number
    // is +972501234567. That is why the text is red, unlike the plain hint above.
    EXPECT_EQ(d->status->text(), red(QStringLiteral("מספר הטלפון לא תקין. נסה בפורמט \u200E+972501234567")));
    EXPECT_EQ(d->step, QStringLiteral("send_code"));

    // The leading 0 gives way to +972, so 050-1234567 becomes +972501234567, the number the
    // account expects.
    d->phone->setText(QStringLiteral("050-1234567"));
    d->btn->click();
    EXPECT_EQ(d->step, QStringLiteral("code"));
    EXPECT_EQ(d->status->text(), QStringLiteral("טלגרם שלח לך קוד ב-SMS לטלפון שלך. הקלד אותו כאן."));
    EXPECT_TRUE(row(*d, d->code));
    EXPECT_EQ(d->btn->text(), QStringLiteral("התחבר"));

    // A wrong code leaves the step at "code", so the next try needs no new code from Telegram.
    d->code->setText(QStringLiteral("11111"));
    d->btn->click();
    EXPECT_EQ(d->status->text(), red(QStringLiteral("הקוד לא נכון. בדוק שוב בטלגרם.")));
    EXPECT_EQ(d->step, QStringLiteral("code"));
    // The code is trimmed, unlike the password further down, where a blank counts.
    d->code->setText(QStringLiteral(" 55555 "));
    d->btn->click();
    EXPECT_EQ(d->step, QStringLiteral("password"));
    EXPECT_TRUE(row(*d, d->password) && row(*d, d->code));
    EXPECT_EQ(d->status->text(), QStringLiteral("לחשבון שלך יש אימות דו-שלבי. הקלד את הסיסמה שלך בטלגרם."));

    d->password->setText(QStringLiteral("s3cret pass"));  // the blank at the end is part of it
    d->btn->click();
    EXPECT_EQ(d->status->text(), red(QStringLiteral("סיסמת האימות הדו-שלבי לא נכונה.")));
    EXPECT_EQ(d->step, QStringLiteral("password"));
    d->password->setText(QStringLiteral("s3cret pass "));
    d->btn->click();
    ASSERT_EQ(d->step, QStringLiteral("group"));

    // The saved group first and ticked, then the others in the account's order; titles as they
    // are, markup and marks included; the saved group the account no longer has is not listed.
    EXPECT_EQ(items(*d), (std::vector<std::pair<QString, bool>>{{marked, true}, {QStringLiteral("One"), false}, {QStringLiteral("Two"), false}}));
    EXPECT_EQ(d->status->text(), QStringLiteral("מחובר ✔  סמן את כל הקבוצות והערוצים שמהם לחפש שירים."));
    EXPECT_EQ(d->btn->text(), QStringLiteral("שמור והתחל סריקה"));
    EXPECT_FALSE(row(*d, d->api_id) || row(*d, d->phone) || row(*d, d->code) || row(*d, d->password));
    EXPECT_TRUE(row(*d, d->groups));
    EXPECT_FALSE(shown(d->qr_btn) || shown(d->phone_btn) || shown(d->own_btn) || shown(d->app_key_btn));

    // This was the one ticked row, so nothing is chosen now. The save has to refuse, keep the
    // window open and leave both stored groups as they were.
    d->groups->item(0)->setCheckState(Qt::Unchecked);
    d->btn->click();
    EXPECT_EQ(d->status->text(), QStringLiteral("סמן לפחות קבוצה אחת."));
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(src->chats().size(), 2u);

    // Ticked from the bottom up on purpose: row 2 before row 0. The saved result still starts with
    // row 0, so it follows the list and not the clicks.
    d->groups->item(2)->setCheckState(Qt::Checked);
    d->groups->item(0)->setCheckState(Qt::Checked);
    d->btn->click();
    EXPECT_EQ(d->result(), QDialog::Accepted);
    EXPECT_FALSE(d->isVisible());
    // The save replaces the stored choice as a whole: G3 gets its present title, G2 is added and
    // the group -5 is gone.
    EXPECT_EQ(src->chats(), (TelegramSource::Groups{{G3, marked}, {G2, QStringLiteral("Two")}}));
    // The new choice is indexed at once.
    EXPECT_TRUE(wait_until([this] { return td->requests(QStringLiteral("searchChatMessages")) > 0; }));
    // The log is read once the sync has ended, so lines written while indexing are searched too.
    EXPECT_TRUE(wait_until([this] { return !src->syncing; }, 30000));

    // Fragments are searched instead of whole values. "1234567" is found in the number as typed
    // and in its international form, and "s3cret" in the password with or without its last blank.
    for (const QString& line : log.lines())
        for (const char* secret : {"1234567", "55555", "s3cret"})
            EXPECT_FALSE(line.contains(QLatin1String(secret))) << line.toStdString();
}

TEST_F(Dialog, EveryRefusalOfTelegramHasItsTextAndOthersShowTheirOwnEscaped) {
    make();
    // Built without show(), as error_text needs no visible window.
    TelegramDialog d(*src, *settings);
    using telegram::TgError;
    // The last pair adds one letter to a known kind. It has to fall through to the general text,
    // so kinds are matched whole and not by their beginning.
    const std::pair<const char*, const char*> kinds[] = {
        {"PhoneNumberInvalidError", "מספר הטלפון לא תקין. נסה בפורמט \u200E+972501234567"},
        {"PhoneCodeInvalidError", "הקוד לא נכון. בדוק שוב בטלגרם."},
        {"PhoneCodeExpiredError", "הקוד פג תוקף. סגור את החלון ונסה שוב."},
        {"PasswordHashInvalidError", "סיסמת האימות הדו-שלבי לא נכונה."},
        {"FloodWaitError", "טלגרם ביקש להמתין קצת לפני ניסיון נוסף."},
        {"SendCodeUnavailableError",
         "הקוד כבר נשלח — לאפליקציית טלגרם, לא ב-SMS. פתח את טלגרם (בטלפון או במחשב) וחפש הודעה מ-'Telegram'. אל תבקש שוב, טלגרם מגביל."},
        {"ApiIdInvalidError", "ה-api_id או ה-api_hash לא נכונים. העתק אותם שוב מ-my.telegram.org."},
        {"PhoneCodeInvalidErrorX", "שגיאה: X_TEXT"},
    };
    for (const auto& [kind, text] : kinds)
        EXPECT_EQ(d.error_text(std::make_exception_ptr(TgError(QString::fromUtf8(kind), 400, QStringLiteral("X_TEXT")))),
                  QString::fromUtf8(text))
            << kind;
    // An exception that is no TgError shows its own message behind the general prefix.
    EXPECT_EQ(d.error_text(std::make_exception_ptr(telegram::TgTimeout("no answer"))), QStringLiteral("שגיאה: no answer"));
    // The same refusal reads differently in easy mode, where the user has no key fields to
    // correct.
    d.easy = true;
    EXPECT_EQ(d.error_text(std::make_exception_ptr(TgError(QStringLiteral("ApiIdInvalidError"), 400, QStringLiteral("API_ID_INVALID")))),
              QStringLiteral("מפתח האפליקציה של התוכנה לא התקבל בטלגרם. כתבו לנו בוואטסאפ."));
}

TEST_F(Dialog, ARefusedKeyIsToldInBothModesThoughTheLoginCheckIsQuiet) {
    // The DJ's own key, refused: told when the code is asked for.
    own_key(333);
    // The refusal is set before the window opens, so the login check at opening already meets it
    // and still leaves the window usable.
    td->refuse_api_id(333);
    auto d = open();
    d->phone->setText(QStringLiteral("0501234567"));
    d->btn->click();
    EXPECT_EQ(d->status->text(), red(QStringLiteral("ה-api_id או ה-api_hash לא נכונים. העתק אותם שוב מ-my.telegram.org.")));
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    // The window goes first because it works on a reference to the source. With src empty as well,
    // the next open() builds a fresh source.
    d.reset();
    src.reset();

    // The program's key, refused with no other to fall back on: told as the window opens.
    settings->set("tg_api_id", "");
    settings->set("tg_api_hash", "");
    build_key(111);
    td->refuse_api_id(111);
    d = open();
    EXPECT_TRUE(d->easy);
    EXPECT_EQ(d->status->text(), red(QStringLiteral("מפתח האפליקציה של התוכנה לא התקבל בטלגרם. כתבו לנו בוואטסאפ.")));
    // Gives a QR start that may have been queued at opening the time to run before its absence is
    // checked.
    wait_until([] { return false; }, 100);
    EXPECT_NE(d->step, QStringLiteral("qr"));
    EXPECT_EQ(td->requests(QStringLiteral("requestQrCodeAuthentication")), 0);
}

TEST_F(Dialog, ADoubleClickOnSendCodeSendsOneCodeAndNothingElse) {
    own_key();
    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"));
    // The answer takes 300 ms and the extra clicks come after 100 ms, so they fall into the wait
    // of the first one.
    td->delay(QStringLiteral("setAuthenticationPhoneNumber"), 300);
    auto d = open();
    d->phone->setText(QStringLiteral("0501234567"));
    // A second click and the QR button land while the first click still waits for Telegram.
    QTimer::singleShot(100, d->btn, &QPushButton::click);
    QTimer::singleShot(100, d.get(), &TelegramDialog::start_qr);
    d->btn->click();
    // The first click has returned by now. The pause lets anything that was put off instead of
    // dropped come out before the requests are counted.
    wait_until([] { return false; }, 600);
    EXPECT_EQ(td->requests(QStringLiteral("setAuthenticationPhoneNumber")), 1);
    // Once the step is "code" the same button signs in. A second click that ran late would
    // therefore show up here as a code check.
    EXPECT_EQ(td->requests(QStringLiteral("checkAuthenticationCode")), 0);
    EXPECT_EQ(td->requests(QStringLiteral("requestQrCodeAuthentication")), 0);
    EXPECT_EQ(d->step, QStringLiteral("code"));
    EXPECT_TRUE(d->status->text().startsWith(QStringLiteral("טלגרם שלח לך קוד")));
    EXPECT_TRUE(d->btn->isEnabled() && d->qr_btn->isEnabled());
    EXPECT_FALSE(d->busy());
}

TEST_F(Dialog, AStepWithNoAnswerEndsAtTheTimeLimitWithAnErrorAndTheWindowGoesOn) {
    own_key();
    td->never_answer(QStringLiteral("setAuthenticationPhoneNumber"));
    auto d = open();
    // Shortened after open(), so the login check at opening still has its 20 seconds.
    d->call_seconds = 0.5;
    d->phone->setText(QStringLiteral("0501234567"));
    d->btn->click();
    EXPECT_TRUE(d->status->text().startsWith(QStringLiteral("<span style='color:#e5484d'>שגיאה: "))) << d->status->text().toStdString();
    EXPECT_EQ(d->step, QStringLiteral("send_code"));
    EXPECT_TRUE(d->btn->isEnabled());
    // The waiting cursor belongs to the whole application, so it has to be taken off when a step
    // fails too, or it would stay over each window.
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Dialog, AListThatCannotBeReadAfterTheLoginLeavesAButtonThatTriesAgain) {
    own_key();
    td->set_login(QStringLiteral("+972501234567"), QStringLiteral("55555"));
    td->add_chat(G1, QStringLiteral("One"));
    auto d = open();
    d->phone->setText(QStringLiteral("0501234567"));
    d->btn->click();
    // Set between the two clicks, so it hits the reading of the groups that follows a successful
    // sign-in. It applies once, and the next try gets its list.
    td->flood_once(QStringLiteral("loadChats"), 600);
    d->code->setText(QStringLiteral("55555"));
    d->btn->click();
    EXPECT_EQ(d->status->text(), red(QStringLiteral("טלגרם ביקש להמתין קצת לפני ניסיון נוסף.")));
    EXPECT_TRUE(shown(d->btn));
    EXPECT_EQ(td->requests(QStringLiteral("checkAuthenticationCode")), 1);
    // The account is signed in already, so this click has to read the list again instead of
    // sending the code a second time.
    d->btn->click();
    EXPECT_EQ(td->requests(QStringLiteral("checkAuthenticationCode")), 1);  // no second sign-in
    EXPECT_EQ(d->step, QStringLiteral("group"));
    EXPECT_EQ(items(*d), (std::vector<std::pair<QString, bool>>{{QStringLiteral("One"), false}}));
    EXPECT_EQ(d->btn->text(), QStringLiteral("שמור והתחל סריקה"));
}

TEST_F(Dialog, AWindowOpenedWhileLoggedInOpensOnTheGroups) {
    build_key();
    td->set_logged_in(true);
    auto d = open();
    // Lets events queued at opening run, so a QR start that came late would be seen below.
    wait_until([] { return false; }, 50);
    EXPECT_EQ(d->step, QStringLiteral("group"));
    EXPECT_TRUE(items(*d).empty());  // an account without groups still reaches the save step
    EXPECT_TRUE(shown(d->btn));
    // The timer was not even created, which shows that the QR route was skipped and not started
    // and stopped.
    EXPECT_EQ(d->_qr_timer, nullptr);
    EXPECT_EQ(td->requests(QStringLiteral("requestQrCodeAuthentication")), 0);
    d->btn->click();
    EXPECT_EQ(d->status->text(), QStringLiteral("סמן לפחות קבוצה אחת."));
}

TEST_F(Dialog, OnlyTheGuideAndEncryptedWebLinksOpen) {
    UrlCatcher catcher;
    const QStringList schemes{QStringLiteral("https"), QStringLiteral("http"), QStringLiteral("file"), QStringLiteral("javascript")};
    // The refused schemes are registered as well, so a link that got through by mistake would land
    // in the catcher and not in a program of the desktop.
    for (const QString& s : schemes) QDesktopServices::setUrlHandler(s, &catcher, "open");
    make();
    TelegramDialog d(*src, *settings);
    LogCapture log;
    for (const char* url : {"http://my.telegram.org", "file:///etc/passwd", "javascript:alert(1)", "guide:other", "tg://login"})
        d._link(QString::fromUtf8(url));
    EXPECT_TRUE(catcher.opened.isEmpty()) << catcher.opened.join(' ').toStdString();
    // One line for each of the five links above. For tg:, which has no handler here, this count is
    // what shows the refusal.
    EXPECT_EQ(log.count(QStringLiteral("telegram dialog: link not opened")), 5);
    d._link(QStringLiteral("https://my.telegram.org"));
    d._link(QStringLiteral("guide:tg"));
    // Taken off before the ASSERT, which leaves the test when it fails and would otherwise keep
    // handlers on a catcher that no longer exists.
    for (const QString& s : schemes) QDesktopServices::unsetUrlHandler(s);
    ASSERT_EQ(catcher.opened.size(), 2);
    EXPECT_EQ(catcher.opened[0], QStringLiteral("https://my.telegram.org"));
    EXPECT_TRUE(catcher.opened[1].startsWith(QStringLiteral("file://")));
    // "guide:tg" is no real address; the window turns it into the file of the guide, and the
    // handler for "file" receives that.
    EXPECT_TRUE(catcher.opened[1].endsWith(QStringLiteral("/guide_tg_own_key.html")));
    // The intro's own links are exactly these two.
    EXPECT_TRUE(tg_dialog::INTRO.contains(QStringLiteral("href='https://my.telegram.org'")));
    EXPECT_TRUE(tg_dialog::INTRO.contains(QStringLiteral("href='guide:tg'")));
}

}  // namespace

#include "tg_dialog_test.moc"
