// The settings window's frame and building blocks, offscreen: the page list of each profile, the
// start page, when pages refresh, how actions and switches run, and the blocks' shapes.
#include "settings_window/settings_dialog.h"

#include "core/settings.h"
#include "hooks_recorder.h"
#include "server/report.h"
#include "support/temp_env.h"

#include <QFile>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

// In the page lists tested below, FULL has no privacy page, TESTER has one, and STORE has one but
// lacks the Telegram page.
constexpr edition::Profile FULL = edition::derive(std::nullopt, std::nullopt);
constexpr edition::Profile TESTER = edition::derive("tester", false);
constexpr edition::Profile STORE = edition::derive("tester", true);

// The right-to-left mark. The window puts it in front of titles, card words and button texts, so
// the expected strings need it too.
const QString RLM = QString(QChar(0x200F));

// Member order matters: the path comes from the directory and the settings from the path. Windows
// made inside a test are locals, so they are destroyed before the settings and the recorder they
// refer to.
struct Frame : ::testing::Test {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("settings.json"));
    Settings settings{path};
    test::HooksRecorder rec;

    // Each call builds a new table on the same recorder, so the counts of several windows in one
    // test add up in rec.
    std::unique_ptr<SettingsDialog> make(const edition::Profile& profile = FULL, int page = 0, bool sources = true,
                                         bool update = false) {
        return std::make_unique<SettingsDialog>(settings, rec.hooks(sources, update), page, profile);
    }
    static QStringList rows(const SettingsDialog& d) {
        QStringList out;
        for (int i = 0; i < d.nav->count(); ++i) out << d.nav->item(i)->text();
        return out;
    }
};

TEST_F(Frame, PageListFollowsTheProfileAndTheOnlineSources) {
    const QString decks = QStringLiteral("🎛   דקים וטעינה"), now = QStringLiteral("🎵   השיר עכשיו"),
                  tg = QStringLiteral("✈   טלגרם"), heb = QStringLiteral("א   עברית"),
                  lib = QStringLiteral("📚   ספרייה וכפולים"), src = QStringLiteral("🔗   יוטיוב וספוטיפיי"),
                  priv = QStringLiteral("🔒   פרטיות ודיווחים"), perf = QStringLiteral("⚡   ביצועי המחשב"),
                  gen = QStringLiteral("ℹ   כללי ועזרה");
    struct Case {
        const char* name;
        edition::Profile profile;
        bool sources;
        QStringList expected;
    };
    // The sources page follows the hook and the privacy page follows the profile, independently:
    // "tester with sources" has both and nine rows, "full without sources" has neither and seven.
    const Case cases[] = {
        {"full", FULL, true, {decks, now, tg, heb, lib, src, perf, gen}},
        {"tester", TESTER, false, {decks, now, tg, heb, lib, priv, perf, gen}},
        {"store", STORE, false, {decks, now, heb, lib, priv, perf, gen}},
        {"tester with sources", TESTER, true, {decks, now, tg, heb, lib, src, priv, perf, gen}},
        {"full without sources", FULL, false, {decks, now, tg, heb, lib, perf, gen}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto d = make(c.profile, 0, c.sources);
        EXPECT_EQ(rows(*d), c.expected);
        EXPECT_EQ(d->stack->count(), c.expected.size());
        // This has to stop the test on a mismatch, because the loop below indexes pages by the
        // stack's count.
        ASSERT_EQ(d->pages.size(), std::size_t(c.expected.size()));
        for (int i = 0; i < d->stack->count(); ++i) EXPECT_EQ(d->stack->widget(i), d->pages[std::size_t(i)]);
    }
    // Without the Telegram page, index 2 is the Hebrew page.
    auto store = make(STORE, 2, false);
    EXPECT_EQ(store->pages[2]->title->text(), RLM + QStringLiteral("עברית"));
    EXPECT_EQ(store->stack->currentIndex(), 2);
}

TEST_F(Frame, StartPageIsClampedAndRefreshedOnce) {
    auto d = make(FULL, 0);
    EXPECT_EQ(d->nav->currentRow(), 0);
    EXPECT_EQ(d->stack->currentIndex(), 0);
    // One ask means that selecting the start row and filling the page for the first time did not
    // each refresh it.
    EXPECT_EQ(rec.spot_asks, 1);

    auto last = make(STORE, 99, false);
    // STORE without sources has seven pages, so 99 is pulled back to row 6, and -3 below is raised
    // to row 0.
    EXPECT_EQ(last->nav->currentRow(), 6);
    EXPECT_EQ(last->pages[6]->title->text(), RLM + QStringLiteral("כללי ועזרה"));
    auto negative = make(STORE, -3, false);
    EXPECT_EQ(negative->nav->currentRow(), 0);
}

TEST_F(Frame, OnlyAChangeOfPageRefreshes) {
    auto d = make(FULL, 0);
    ASSERT_EQ(rec.spot_asks, 1);
    // QListWidget emits no row change when the row stays the same, so nothing downstream runs.
    d->nav->setCurrentRow(0);  // the row already selected
    EXPECT_EQ(rec.spot_asks, 1);
    d->nav->setCurrentRow(3);
    EXPECT_EQ(d->stack->currentIndex(), 3);
    // The counter belongs to the decks page alone, so landing on row 3 leaves it as it was.
    EXPECT_EQ(rec.spot_asks, 1);
    d->nav->setCurrentRow(0);  // back to a page seen before
    EXPECT_EQ(rec.spot_asks, 2);
}

TEST_F(Frame, ActionsRefreshThePageOnViewOrCloseTheWindowFirst) {
    auto d = make(FULL, 0);
    d->show();
    const int asks = rec.spot_asks;
    // _run wraps an action and returns a callable, and the trailing parentheses run it. The extra
    // ask counted below shows that the visible page was refreshed after the action.
    d->_run([this] { rec.calls << QStringLiteral("plain"); })();
    EXPECT_EQ(rec.calls, QStringList{QStringLiteral("plain")});
    EXPECT_EQ(rec.spot_asks, asks + 1);
    EXPECT_TRUE(d->isVisible());

    // Both start values differ from the expected ones, so an action that never ran would fail the
    // checks.
    bool visible_during = true;
    int result_during = -1;
    d->_run([&] {
        visible_during = d->isVisible();
        result_during = d->result();
    }, true)();
    EXPECT_FALSE(visible_during);
    EXPECT_EQ(result_during, QDialog::Accepted);
    EXPECT_EQ(rec.spot_asks, asks + 1);  // no refresh after a closing action
}

TEST_F(Frame, AFailingActionIsLoggedAndTheWindowStays) {
    auto d = make(FULL, 0);
    d->show();
    const int asks = rec.spot_asks;
    // The capture spans the rest of the test, so its counts accumulate: one error after the
    // action, two after the refresher.
    test::LogCapture log;
    d->_run([] { throw std::runtime_error("broken hook"); })();
    EXPECT_TRUE(d->isVisible());
    EXPECT_EQ(rec.spot_asks, asks);  // an action that failed leaves its page as it was
    EXPECT_EQ(log.count(QStringLiteral("Uncaught"), QStringLiteral("ERROR")), 1);
    // A refresher that throws ends that refresh only.
    d->pages[0]->refreshers.insert(d->pages[0]->refreshers.begin(), [] { throw std::runtime_error("refresher"); });
    // The throwing refresher was put first. Had the refresh gone on past it, the page's own
    // refreshers would have asked for spots and raised the count checked below.
    d->pages[0]->refresh();
    EXPECT_EQ(log.count(QStringLiteral("Uncaught"), QStringLiteral("ERROR")), 2);
    EXPECT_EQ(rec.spot_asks, asks);
}

TEST_F(Frame, SwitchesWriteAtOnceAndBuildingWritesNothing) {
    auto d = make(TESTER, 0);
    // Visiting each row builds and refreshes each page, so a page that stored its defaults while
    // being shown would create the file.
    for (int i = 0; i < d->nav->count(); ++i) d->nav->setCurrentRow(i);
    EXPECT_FALSE(QFile::exists(path));  // building and showing every page stored nothing

    bool followed = false;
    // The switch is placed in no layout here, so the test deletes it itself at the end.
    Toggle* t = d->_toggle(QStringLiteral("swap"), [&](bool v) {
        // The follow-up sees the value already stored.
        followed = v && Settings(path).flag("swap");
    });
    // A key with nothing stored reads as off here, and reading it does not write the default back.
    EXPECT_FALSE(t->isChecked());
    EXPECT_FALSE(QFile::exists(path));
    t->click();
    EXPECT_TRUE(followed);
    // A new Settings object can know the value only from the file, so this proves the click
    // reached the disk and not just memory.
    EXPECT_EQ(Settings(path).value("swap"), Settings::Json(true));
    t->click();
    EXPECT_EQ(Settings(path).value("swap"), Settings::Json(false));
    delete t;
}

TEST_F(Frame, SwitchesReadStoredValuesByTruthiness) {
    // A stored value need not be a bool: non-empty strings and arrays and non-zero numbers count
    // as on; empty ones, zero and null count as off. For example 2 reads as on, and one click then
    // stores false.
    const std::pair<Settings::Json, bool> cases[] = {
        {Settings::Json("yes"), true}, {Settings::Json(""), false}, {Settings::Json(0), false},
        {Settings::Json(2), true},     {Settings::Json::array(), false}, {Settings::Json(nullptr), false},
        {Settings::Json::array({1}), true}};
    auto d = make(FULL, 0);
    for (const auto& [value, on] : cases) {
        SCOPED_TRACE(value.dump());
        settings.set("splash", value);
        // A new switch is made for each value, since the state is read from the settings when the
        // switch is built.
        std::unique_ptr<Toggle> t(d->_toggle(QStringLiteral("splash")));
        EXPECT_EQ(t->isChecked(), on);
        t->click();
        EXPECT_EQ(settings.value("splash"), Settings::Json(!on));  // always a JSON bool once switched
    }
}

TEST_F(Frame, VersionLabelCarriesProOnlyInTheFullProfile) {
    auto full = make(FULL);
    auto tester = make(TESTER, 0, false);
    // U+2066 and U+2069 isolate the version as a left-to-right run, so its digits and dots keep
    // their order inside the Hebrew text.
    const QString version = QStringLiteral("גרסה ") + QChar(0x2066) + report::VERSION + QChar(0x2069);
    EXPECT_EQ(full->_version_text(), version + QStringLiteral(" · PRO"));
    EXPECT_EQ(tester->_version_text(), version);
    EXPECT_EQ(full->findChild<QLabel*>(QStringLiteral("version"))->text(), full->_version_text());
}

TEST_F(Frame, WindowIsRightToLeftWithItsSidePanel) {
    auto d = make(FULL);
    EXPECT_EQ(d->windowTitle(), QStringLiteral("DJ Sorvane · הגדרות"));
    EXPECT_EQ(d->layoutDirection(), Qt::RightToLeft);
    EXPECT_EQ(d->size(), QSize(860, 620));
    auto* side = d->findChild<QWidget*>(QStringLiteral("side"));
    ASSERT_NE(side, nullptr);
    // Equal minimum and maximum widths fix the panel at 230, whatever the window's layout does.
    EXPECT_EQ(side->minimumWidth(), 230);
    EXPECT_EQ(side->maximumWidth(), 230);
    EXPECT_EQ(d->findChild<QLabel*>(QStringLiteral("brand"))->text(), QStringLiteral("DJ Sorvane"));
    // A page with an empty subtitle keeps the label, holding only the mark.
    EXPECT_EQ(d->pages.back()->subtitle->text(), RLM);
}

// --- building blocks ---

QStringList labels_of(QLayout* lay) {
    QStringList out;
    for (int i = 0; i < lay->count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(lay->itemAt(i)->widget())) out << l->objectName() + ":" + l->text();
    return out;
}

TEST(Blocks, ButtonsDropOnlyTrailingEllipses) {
    // Two ellipses at the end both go, one in the middle stays, and a text that is nothing but an
    // ellipsis leaves a button holding only the mark.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("חיבור / קבוצות…"), QStringLiteral("חיבור / קבוצות")},
        {QStringLiteral("שנה קיצור……"), QStringLiteral("שנה קיצור")},
        {QStringLiteral("רגע… ועוד"), QStringLiteral("רגע… ועוד")},
        {QStringLiteral("…"), QString()},
        {QStringLiteral("Preparation"), QStringLiteral("Preparation")},
    };
    for (const auto& [in, out] : cases) {
        std::unique_ptr<QPushButton> b(settings_dialog::button(in, {}));
        EXPECT_EQ(b->text(), RLM + out) << in.toStdString();
        EXPECT_EQ(b->objectName(), QString());
    }
    int clicks = 0;
    // The third argument becomes the object name, which the style sheet selects on. Left out, as
    // in the loop above, the name is empty.
    std::unique_ptr<QPushButton> b(settings_dialog::button(QStringLiteral("x"), [&] { ++clicks; }, QStringLiteral("danger")));
    b->click();
    b->click();
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(b->objectName(), QStringLiteral("danger"));
    EXPECT_EQ(b->cursor().shape(), Qt::PointingHandCursor);
}

TEST(Blocks, CardsLayTheirWordsAndControls) {
    // Words only: one item, the title alone.
    std::unique_ptr<QFrame> bare(settings_dialog::card(QStringLiteral("כותרת"), QString()));
    EXPECT_EQ(bare->objectName(), QStringLiteral("card"));
    // With no subtitle and no controls, neither an empty text label nor an empty controls row is
    // added.
    ASSERT_EQ(bare->layout()->count(), 1);
    EXPECT_EQ(labels_of(bare->layout()->itemAt(0)->layout()), QStringList{"cardTitle:" + RLM + QStringLiteral("כותרת")});

    // Horizontal with buttons: words take the free width, controls in the order given.
    auto* one = new QPushButton(QStringLiteral("1"));
    auto* two = new QPushButton(QStringLiteral("2"));
    // The card's layout makes the buttons children of the frame, so they are deleted with it and
    // the test must not delete them.
    std::unique_ptr<QFrame> row(settings_dialog::card(QStringLiteral("t"), QStringLiteral("s"), {one, two}));
    auto* lay = qobject_cast<QHBoxLayout*>(row->layout());
    ASSERT_NE(lay, nullptr);
    EXPECT_EQ(labels_of(lay->itemAt(0)->layout()), (QStringList{"cardTitle:" + RLM + "t", "cardText:" + RLM + "s"}));
    // Item 0 is the box of words and item 1 the controls. The stretch of 1 against 0 gives spare
    // width to the words.
    EXPECT_EQ(lay->stretch(0), 1);
    EXPECT_EQ(lay->stretch(1), 0);
    QLayout* controls = lay->itemAt(1)->layout();
    EXPECT_EQ(controls->itemAt(0)->widget(), one);
    EXPECT_EQ(controls->itemAt(1)->widget(), two);
    EXPECT_EQ(controls->count(), 2);

    // Vertical with buttons: a closing stretch keeps them at their width; with a plain box it
    // stretches instead.
    std::unique_ptr<QFrame> v(settings_dialog::card(QStringLiteral("t"), QString(), {new QPushButton}, true));
    ASSERT_NE(qobject_cast<QVBoxLayout*>(v->layout()), nullptr);
    // The cast is needed because stretch() belongs to QBoxLayout, while an item hands back a plain
    // QLayout.
    auto* vrow = static_cast<QBoxLayout*>(v->layout()->itemAt(1)->layout());
    EXPECT_EQ(vrow->count(), 2);
    EXPECT_NE(vrow->itemAt(1)->spacerItem(), nullptr);
    std::unique_ptr<QFrame> boxed(settings_dialog::card(QStringLiteral("t"), QString(), {new QWidget}, true));
    auto* brow = static_cast<QBoxLayout*>(boxed->layout()->itemAt(1)->layout());
    EXPECT_EQ(brow->count(), 1);
    EXPECT_EQ(brow->stretch(0), 1);
}

// Renders the switch into an image without showing it. The black fill shows wherever the switch
// paints nothing, and empty render flags leave out the window background, which would cover that
// black.
QColor pixel(Toggle& t, QPoint at) {
    QImage img(t.size(), QImage::Format_ARGB32);
    img.fill(Qt::black);
    t.render(&img, QPoint(), QRegion(), QWidget::RenderFlags());
    return img.pixelColor(at);
}

TEST(Blocks, ToggleDrawsItsKnobAtTheSideOfItsState) {
    QWidget rtl_parent;
    // A right-to-left parent must not mirror the switch: on stays at the right, as the pixel
    // checks below expect.
    rtl_parent.setLayoutDirection(Qt::RightToLeft);
    Toggle t(false, &rtl_parent);
    EXPECT_EQ(t.sizeHint(), QSize(46, 26));
    t.resize(t.sizeHint());
    // Knob 18 across at (4, 4) off and (24, 4) on; the track shows around it.
    EXPECT_EQ(pixel(t, {13, 13}), QColor(QStringLiteral("#A8987A")));
    // The sampled points are the knob's two centres: 4 + 9 = 13 when off and 24 + 9 = 33 when on.
    // Whichever one the knob has left must show the track colour.
    EXPECT_EQ(pixel(t, {33, 13}), QColor(QStringLiteral("#1C1A17")));
    t.setChecked(true);
    EXPECT_EQ(pixel(t, {33, 13}), QColor(QStringLiteral("#FFE9A8")));
    EXPECT_EQ(pixel(t, {13, 13}), QColor(QStringLiteral("#5A4416")));
    EXPECT_EQ(pixel(t, {0, 0}), QColor(Qt::black));  // outside the pill

    // Another size draws the same shapes from it: knob 32 across, its left at 44 when on.
    t.resize(80, 40);
    // The margin of 4 stays while the knob grows: 40 - 8 = 32 across, its left at 80 - 4 - 32 =
    // 44, so its centre is at 44 + 16 = 60.
    EXPECT_EQ(pixel(t, {60, 20}), QColor(QStringLiteral("#FFE9A8")));
    EXPECT_EQ(pixel(t, {20, 20}), QColor(QStringLiteral("#5A4416")));
    // A switch built in the on state must draw its knob on the right at once, without any change
    // of state.
    Toggle on(true);
    on.resize(46, 26);
    EXPECT_TRUE(on.isChecked());
    EXPECT_EQ(pixel(on, {33, 13}), QColor(QStringLiteral("#FFE9A8")));
}

TEST(Blocks, StyleSheetHoldsEveryRuleTheObjectNamesNeed) {
    const QString& sheet = settings_dialog::STYLE();
    // Each rule opens one brace, so this counts the rules. Adding or removing one means changing
    // the number here.
    EXPECT_EQ(sheet.count(QLatin1Char('{')), 32);
    // The selectors include the space and brace, so a variant such as a hover rule cannot match in
    // place of the plain one.
    for (const char* selector : {"QLabel#title {", "QFrame#card {", "QPushButton#primary {", "QPushButton#danger {",
                                 "QLabel#status {", "QListWidget::item:selected {"})
        EXPECT_TRUE(sheet.contains(QLatin1String(selector))) << selector;
    EXPECT_TRUE(sheet.contains(QStringLiteral("QFrame#card { background: #191714; border: 1px solid #3A3428;")));
}

}  // namespace
}  // namespace quarlo
