/*
 * Opens the page that decides which song counts as the current one, and checks its texts, the
 * choice stored under `now_source` and the connection line. Each test sets the stored values and
 * hooks first and then calls open(), because the page reads them while it is built. The wording
 * for a connected receiver is tested directly on now_status(), so no connection is needed.
 */
#include "nowplaying/nowplaying.h"
#include "pages_fixture.h"
#include "settings_window/page_rules.h"

#include <QRadioButton>

namespace quarlo::test {
namespace {

// open() matches this against the end of a navigation row, so a symbol in front of the title
// doesn't matter.
const QString TITLE = QStringLiteral("השיר עכשיו");

// Every text the page shows, as the DJ reads it.
const QStringList PAGE_TEXTS = {
    rlm(QStringLiteral("השיר עכשיו")),
    rlm(QStringLiteral("לפיו עובדים ★ (מה לנגן אחרי), 🌍, 🎯 והשורה מתחת לחיפוש.")),
    rlm(QStringLiteral("איזה שיר נחשב 'עכשיו'")),
    rlm(QStringLiteral("אוטומטי")),
    rlm(QStringLiteral("מה שקרה אחרון: שיר שטענת, או שיר שהתחיל להתנגן.")),
    rlm(QStringLiteral("השיר האחרון שטענתי")),
    rlm(QStringLiteral("גם אם הוא עוד לא מתנגן (נוח כשמכינים את השיר הבא).")),
    rlm(QStringLiteral("מה שמתנגן באמת")),
    rlm(QStringLiteral("לפי ה־Broadcast של Traktor. כשהוא כבוי — השיר האחרון שטענת.")),
    rlm(QStringLiteral("○ Broadcast לא מחובר עכשיו (ההוראות למטה)")),
    rlm(QStringLiteral("איך מפעילים Broadcast ב־Traktor")),
    rlm(QStringLiteral("• ב־Traktor: Preferences ← Broadcasting")),
    rlm(QStringLiteral("• \u2066Address 127.0.0.1  ·  Port 28551  ·  Mount Path /\u2069  (את האיכות לא משנים)")),
    rlm(QStringLiteral("• סוגרים, ולוחצים למעלה ב־Traktor על כפתור ה־Broadcast (האנטנה). דולק = מחובר, מהבהב = לא.")),
    rlm(QStringLiteral("• אחרי שפותחים מחדש את DJ Sorvane: לכבות ולהדליק את כפתור ה־Broadcast.")),
    rlm(QStringLiteral("• Traktor מודיע על שיר רק אחרי שהוא מתנגן כמה שניות.")),
};

// Needs no setup of its own. The tests count on the radio buttons being found in page order:
// automatic, last loaded, really playing.
class NowPage : public PagesTest {
protected:
    QList<QRadioButton*> radios() const { return page()->findChildren<QRadioButton*>(); }
    // Returns the text of the selected button, or an empty string when none is selected, which is
    // what the cases with unknown values expect.
    QString checked() const {
        for (QRadioButton* r : radios())
            if (r->isChecked()) return r->text();
        return {};
    }
};

TEST_F(NowPage, ShowsEveryTextOfThePage) {
    // No receiver hook and no port are set here, so the list holds the "not connected" line and
    // the default port.
    open(TITLE);
    const QStringList shown = texts();
    for (const QString& t : PAGE_TEXTS) EXPECT_TRUE(shown.contains(t)) << t.toStdString();
}

TEST_F(NowPage, StoredChoiceSelectsItsButtonAndBuildingWritesNothing) {
    // An empty string and null both mean automatic. A value of the wrong type selects nothing,
    // even an array that contains the valid word "load".
    const std::vector<std::pair<nlohmann::ordered_json, QString>> cases = {
        {"", rlm(QStringLiteral("אוטומטי"))},
        {nullptr, rlm(QStringLiteral("אוטומטי"))},
        {"load", rlm(QStringLiteral("השיר האחרון שטענתי"))},
        {"broadcast", rlm(QStringLiteral("מה שמתנגן באמת"))},
        {"radio", QString()},  // none of the three: nothing selected until the DJ picks one
        {5, QString()},
        {nlohmann::ordered_json::array({"load"}), QString()},
    };
    for (const auto& [stored, expected] : cases) {
        settings->set("now_source", stored);
        open(TITLE);
        EXPECT_EQ(checked(), expected) << stored.dump();
        // Compares with the original JSON value, so even an unusable entry must not be replaced
        // with a default just by opening the page.
        EXPECT_EQ((*settings)["now_source"], stored) << stored.dump();
    }
}

TEST_F(NowPage, PickingAChoiceStoresItOnceAndRedrawsTheSongLine) {
    int redraws = 0;
    // Set before open() so that the window is built with it.
    h.refresh_now = [&] { ++redraws; };
    open(TITLE);
    radios()[1]->click();
    EXPECT_EQ((*settings)["now_source"], "load");
    EXPECT_EQ(redraws, 1);
    // Qt emits clicked again for a radio button that is already checked, but not toggled, so a
    // second redraw here would mean that repeated clicks are not filtered.
    radios()[1]->click();  // already on: nothing happens
    EXPECT_EQ(redraws, 1);
}

TEST_F(NowPage, StatusFollowsTheReceiverWhenThePageIsShown) {
    NowPlaying np(0);
    NowPlaying* receiver = nullptr;
    // Returns whatever `receiver` holds at the time of the call, first null and later `np`,
    // without rebuilding the window.
    h.nowplaying = [&] { return receiver; };
    open(TITLE);
    QLabel* status = label_named(QStringLiteral("status"));
    EXPECT_EQ(status->text(), rlm(QStringLiteral("○ Broadcast לא מחובר עכשיו (ההוראות למטה)")));
    receiver = &np;  // built, not connected: the same line
    // Leaving the page and coming back shows it again, which is when the status is read anew. The
    // window stays the same, so the label pointer remains usable.
    dlg->nav->setCurrentRow(0);
    dlg->nav->setCurrentRow(1);
    EXPECT_EQ(status->text(), rlm(QStringLiteral("○ Broadcast לא מחובר עכשיו (ההוראות למטה)")));
}

// An empty title gives the line about waiting for a song change, any other title is appended as it
// is. The function returns its text without the direction mark that the page's labels carry.
TEST(NowStatus, ConnectedLines) {
    EXPECT_EQ(settings_dialog::now_status(true, {}), QStringLiteral("✔ Traktor מחובר ב־Broadcast · מחכה להחלפת שיר"));
    EXPECT_EQ(settings_dialog::now_status(true, QStringLiteral("Dancing Queen")),
              QStringLiteral("✔ Traktor מחובר ב־Broadcast · מתנגן: Dancing Queen"));
}

// The port is written into the guide while the page is built, so it is stored before open(). With
// 29000 the address line differs from the one in PAGE_TEXTS only in that number.
TEST_F(NowPage, GuideNamesThePortTheReceiverUses) {
    settings->set("broadcast_port", 29000);
    open(TITLE);
    EXPECT_TRUE(texts().contains(
        rlm(QStringLiteral("• \u2066Address 127.0.0.1  ·  Port 29000  ·  Mount Path /\u2069  (את האיכות לא משנים)"))));
}

}  // namespace
}  // namespace quarlo::test
