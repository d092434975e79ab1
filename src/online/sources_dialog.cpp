/*
 * Builds the two setup windows that connect the program to YouTube and Spotify, both from the same
 * small helpers for guide text, input field, outcome line and buttons. The YouTube window stores
 * the typed key, tests it while the user waits and puts the old key back when the test reports a
 * failure. The Spotify window stores the client id, opens the browser and returns to the event
 * loop; the outcome arrives later through loginDone and on_login. Both windows report in their
 * result line.
 */
#include "online/sources_dialog.h"

#include "brand/brand.h"
#include "core/settings.h"
#include "online/playlists_log.h"
#include "online/spotify.h"
#include "online/youtube.h"
#include "os/sysutil.h"
#include "text/chars.h"
#include "util/codepoints.h"
#include "util/log.h"

#include <QDesktopServices>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace quarlo {
namespace {

// Spotify's own client ids have 32 characters; shorter than this is surely not one.
constexpr int MIN_CLIENT_ID = 20;

// Both arguments go into the markup unescaped, and a caller passes "<b>...</b>" as text on
// purpose, so give it only fixed strings. Both places are filled in one pass, so a "%2" inside the
// url would stay as it is.
QString link(const QString& url, const QString& text) { return QStringLiteral("<a href='%1'>%2</a>").arg(url, text); }

QLabel* guide(QWidget* parent, const QString& html) {
    auto* label = new QLabel(html, parent);
    label->setTextFormat(Qt::RichText);
    label->setWordWrap(true);
    // Qt opens a clicked link in the system's browser by itself, so no linkActivated handler is
    // needed.
    label->setOpenExternalLinks(true);
    label->setTextInteractionFlags(Qt::TextBrowserInteraction);
    return label;
}

// The outcome line: plain text, since it carries what the services answered.
QLabel* result_line(QWidget* parent, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

void frame(QDialog& d, const QString& subject) {
    d.setWindowTitle(brand::APP_NAME + QStringLiteral(" — ") + subject);
    d.setWindowIcon(brand::app_icon());
    // Child widgets inherit this direction unless they set their own, as field() does.
    d.setLayoutDirection(Qt::RightToLeft);
    d.setMinimumWidth(580);
}

QLineEdit* field(QWidget* parent, const QString& value, QLineEdit::EchoMode echo) {
    auto* edit = new QLineEdit(value, parent);
    edit->setEchoMode(echo);
    // Keys and ids are Latin text; in the inherited right-to-left direction the cursor and
    // alignment would be on the wrong side.
    edit->setLayoutDirection(Qt::LeftToRight);
    return edit;
}

// Buttons at the start of the row (its right end in a right-to-left window).
QHBoxLayout* button_row(const std::vector<QPushButton*>& buttons) {
    // The row has no parent until the caller adds it to the window's layout, which then owns it.
    // The buttons already belong to the window.
    auto* row = new QHBoxLayout();
    for (QPushButton* b : buttons) row->addWidget(b);
    row->addStretch(1);
    return row;
}

}  // namespace

QString sources_dialog::YT_INTRO() {
    return QStringLiteral("<b>🔴 חיבור ליוטיוב (פעם אחת, בחינם)</b><br>DJ Sorvane רק <b>קורא</b> פלייליסטים (שמות שירים) — "
                          "לא מוריד כלום מיוטיוב.<br><br>1. היכנס ל-") +
           link(QStringLiteral("https://console.cloud.google.com/projectcreate"), QStringLiteral("console.cloud.google.com")) +
           QStringLiteral(" עם חשבון הגוגל שלך, וצור פרויקט בשם <b>DJ Sorvane</b>.<br>2. הפעל את ") +
           link(QStringLiteral("https://console.cloud.google.com/apis/library/youtube.googleapis.com"),
                QStringLiteral("<b>YouTube Data API v3</b>")) +
           QStringLiteral(" ← <b>Enable</b>.<br>3. ") +
           link(QStringLiteral("https://console.cloud.google.com/apis/credentials"), QStringLiteral("Credentials")) +
           QStringLiteral(" ← <b>Create credentials</b> ← <b>API key</b>. מומלץ: <b>Restrict key</b> ← YouTube Data API v3.<br>"
                          "4. העתק את המפתח לכאן.<br><span style='color:#A8987A'>חינם: עד ~100 חיפושי פלייליסטים ביום. "
                          "נשמר רק במחשב שלך.</span>");
}

QString sources_dialog::SP_INTRO(const QString& redirect) {
    // The guide is shown as rich text, so redirect is escaped: an "&" or "<" in it must appear as
    // typed, because the user copies this address into the service's form.
    return QStringLiteral("<b>🟢 חיבור לספוטיפיי — הפלייליסטים שלך (פעם אחת)</b><br>ספוטיפיי מאפשר לאפליקציות חדשות לקרוא רק "
                          "<b>את הפלייליסטים שלך</b> (צריך Premium). DJ Sorvane רק קורא שמות שירים — לא מוריד כלום מספוטיפיי."
                          "<br><br>1. ") +
           link(QStringLiteral("https://developer.spotify.com/dashboard"), QStringLiteral("developer.spotify.com/dashboard")) +
           QStringLiteral(" ← <b>Create app</b>.<br>&nbsp;&nbsp;&nbsp;<b>App name</b>: DJ Sorvane · <b>App description</b>: "
                          "playlist shopping list<br>&nbsp;&nbsp;&nbsp;<b>Redirect URI</b>: <code>") +
           redirect.toHtmlEscaped() +
           QStringLiteral("</code> ← <b>Add</b> · סמן <b>Web API</b> ← <b>Save</b>.<br>2. העתק לכאן את ה-<b>Client ID</b> "
                          "(לא צריך את ה-secret).<br>3. לחץ <b>התחבר לספוטיפיי</b>, היכנס בדפדפן ואשר. "
                          "<span style='color:#A8987A'>נשמר רק במחשב שלך.</span>");
}

YouTubeDialog::YouTubeDialog(YouTubeSource* youtube, Settings& settings) : yt(youtube), settings(settings) {
    frame(*this, QStringLiteral("חיבור ליוטיוב"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(guide(this, sources_dialog::YT_INTRO()));
    auto* form = new QFormLayout();
    // Filled with the stored key but masked, so it cannot be read off the screen.
    key = field(this, settings.text("yt_api_key"), QLineEdit::Password);
    form->addRow(QStringLiteral("API key:"), key);
    layout->addLayout(form);
    result = result_line(this);
    layout->addWidget(result);
    auto* check_btn = new QPushButton(QStringLiteral("בדוק ושמור"), this);
    auto* close_btn = new QPushButton(QStringLiteral("סגור"), this);
    connect(check_btn, &QPushButton::clicked, this, [this] { check(); });
    // Closing saves nothing and undoes nothing; check() alone writes the key.
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(button_row({check_btn, close_btn}));
}

void YouTubeDialog::check() {
    const QString k = chars::trimmed(key->text());
    // Only spaces count as empty too, and the stored key is left untouched.
    if (k.isEmpty()) {
        result->setText(QStringLiteral("צריך להדביק את המפתח."));
        return;
    }
    // The source reads its key from the settings, so the new one is stored before the test.
    const QString old = settings.text("yt_api_key");
    settings.set("yt_api_key", k.toStdString());
    result->setText(QStringLiteral("בודק…"));
    // test_key() gives its answer directly, so the event loop does not run until it returns.
    // Without painting now, the "checking" text would not show during the wait.
    result->repaint();
    // An empty optional means the key works; a value is the text of the failure.
    const std::optional<QString> failure = yt->test_key();
    if (!failure) {
        result->setText(QStringLiteral("✔ יוטיוב מחובר! אפשר לסגור וללחוץ על הכפתור האדום בחלון החיפוש."));
        return;
    }
    // Puts the earlier key back, so trying a bad key does not cost the user a working connection.
    // The field keeps the typed text for correction.
    settings.set("yt_api_key", old.toStdString());
    result->setText(QStringLiteral("✘ ") + *failure);
}

SpotifyDialog::SpotifyDialog(SpotifySource* spotify, Settings& settings) : sp(spotify), settings(settings) {
    frame(*this, QStringLiteral("חיבור לספוטיפיי"));
    auto* layout = new QVBoxLayout(this);
    // The address comes from the source itself, so the guide shows the one that the source
    // reports. Spotify accepts a login only when the registered address is the same.
    layout->addWidget(guide(this, sources_dialog::SP_INTRO(sp->redirect())));
    auto* form = new QFormLayout();
    // Shown in clear, unlike the YouTube key: a client id is not a secret.
    cid = field(this, settings.text("sp_client_id"), QLineEdit::Normal);
    form->addRow(QStringLiteral("Client ID:"), cid);
    layout->addLayout(form);
    // A window opened while the account is already connected says so at once; otherwise the line
    // starts empty.
    result = result_line(this, sp->configured() ? QStringLiteral("✔ מחובר לספוטיפיי.") : QString());
    layout->addWidget(result);
    auto* login_btn = new QPushButton(QStringLiteral("התחבר לספוטיפיי"), this);
    auto* logout_btn = new QPushButton(QStringLiteral("התנתק"), this);
    auto* close_btn = new QPushButton(QStringLiteral("סגור"), this);
    connect(login_btn, &QPushButton::clicked, this, [this] { login(); });
    connect(logout_btn, &QPushButton::clicked, this, [this] { logout(); });
    connect(close_btn, &QPushButton::clicked, this, &QDialog::reject);
    layout->addLayout(button_row({login_btn, logout_btn, close_btn}));
    // With this window as the receiver, Qt drops the connection when the window is destroyed, so a
    // login finishing later does not call into a deleted object.
    connect(sp, &SpotifySource::loginDone, this, &SpotifyDialog::on_login);
}

void SpotifyDialog::login() {
    const QString id = chars::trimmed(cid->text());
    // Catches an empty or cut-off paste before anything is stored: 19 characters are refused and
    // 20 go on. The message names the full 32.
    if (cp::length(id) < MIN_CLIENT_ID) {
        result->setText(QStringLiteral("הדבק קודם את ה-Client ID (32 תווים) מהאפליקציה שיצרת."));
        return;
    }
    // Stored before login_url() is called, and kept when the start fails, so the user can press
    // the button again without pasting.
    settings.set("sp_client_id", id.toStdString());
    try {
        QDesktopServices::openUrl(QUrl(sp->login_url()));
    } catch (...) {
        log::error_current(lcPlaylists(), QStringLiteral("spotify login"));
        result->setText(QStringLiteral("✘ ") + QStringLiteral("החיבור לספוטיפיי לא התחיל — נסה שוב"));
        return;
    }
    // This only says that the login has begun. The method returns here and on_login replaces the
    // text when the source reports the outcome.
    result->setText(QStringLiteral("נפתח דפדפן — היכנס לספוטיפיי ואשר את DJ Sorvane. מחכה…"));
}

// The client id in the field is not cleared here, so the user can log in again from the same
// window.
void SpotifyDialog::logout() {
    sp->logout();
    result->setText(QStringLiteral("התנתקת מספוטיפיי."));
}

void SpotifyDialog::on_login(bool ok, const QString& msg) {
    // A failure changes only the text; the window is not brought forward and the buttons stay
    // usable for another try.
    if (!ok) {
        result->setText(QStringLiteral("✘ ") + msg);
        return;
    }
    result->setText(QStringLiteral("✔ ") + msg + QStringLiteral(" — אפשר לסגור וללחוץ על הכפתור הירוק."));
    // The browser is usually in front after the login. raise() changes only the stacking order, so
    // activating the window is a separate step.
    raise();
    sysutil().activate_widget(*this);
}

}  // namespace quarlo
