// The performance panel with plain stand-ins for the settings window's card and button, a
// scripted sampler and the scripted process list of the fake OS layer.
#include "support/fake_sysutil.h"
#include "sysload/perf_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo {
namespace {

using sysload::App;
using sysload::Report;

QFrame* card(const QString& title, const QString& text, const QList<QWidget*>& controls) {
    auto* f = new QFrame;
    auto* lay = new QHBoxLayout(f);
    lay->addWidget(new QLabel(title + "\n" + text), 1);
    for (QWidget* w : controls) lay->addWidget(w);
    return f;
}

QPushButton* button(const QString& text, std::function<void()> fn, const QString& kind) {
    auto* b = new QPushButton(QChar(0x200F) + text);
    if (!kind.isEmpty()) b->setObjectName(kind);
    QObject::connect(b, &QPushButton::clicked, [fn] { fn(); });
    return b;
}

// The texts of a card's lines, nested rows included, without the leading mark.
QStringList texts(QLayout* lay) {
    QStringList out;
    for (int i = 0; i < lay->count(); ++i) {
        QLayoutItem* it = lay->itemAt(i);
        if (auto* l = qobject_cast<QLabel*>(it->widget())) out << l->text().mid(1);
        else if (auto* b = qobject_cast<QPushButton*>(it->widget())) out << "[" + b->text().mid(1) + "]";
        else if (it->layout()) out << texts(it->layout());
    }
    return out;
}

App app(const QString& name, double cpu, double mem, bool closable = true, std::vector<Pid> pids = {}) {
    App a;
    a.name = name;
    a.key = name.toLower();
    a.cpu = cpu;
    a.mem_mb = mem;
    a.closable = closable;
    a.why_not = closable ? QString() : sysload::WHY_SYSTEM;
    a.pids = std::move(pids);
    return a;
}

struct Panel : ::testing::Test {
    int samples = 0;
    Report next;
    std::unique_ptr<PerfPanel> p;
    QStringList asked;
    bool answer = true;
    void SetUp() override {
        p = std::make_unique<PerfPanel>(card, button);
        p->sampler = [this] {
            ++samples;
            return next;
        };
        p->ask = [this](const QString& title, const QString&, const QString& yes, const QString&, int) {
            asked << title + " / " + yes;
            return answer;
        };
        p->close_wait_ms = 0;
    }
    void TearDown() override { test::fake_os().fake_processes.procs.clear(); }
    void run_check() {
        const int before = samples;
        p->check();
        for (int i = 0; i < 200 && (samples == before || p->busy); ++i) QTest::qWait(10);
        ASSERT_FALSE(p->busy);
    }
};

TEST_F(Panel, ACheckRunsOnceAtATimeAndShowsItsResult) {
    next.cpu_total = 45;
    next.mem_total_mb = 16384;
    next.mem_free_mb = 8192;
    next.dj_cpu = 0.5;
    EXPECT_EQ(p->check_btn->text().mid(1), "בדוק עכשיו");
    p->check();
    EXPECT_FALSE(p->check_btn->isEnabled());
    EXPECT_EQ(p->check_btn->text().mid(1), "⏳ בודק…");
    p->check();  // ignored while one runs
    for (int i = 0; i < 200 && p->busy; ++i) QTest::qWait(10);
    EXPECT_EQ(samples, 1);
    EXPECT_EQ(p->check_btn->text().mid(1), "בדוק שוב");
    EXPECT_EQ(texts(p->rlay).join("|").toStdString(), QStringList({"🟡 המחשב עמוס חלקית. כדאי לסגור את מה שלא צריך בזמן הסט.",
                                           "מעבד בשימוש: 45%   ·   זיכרון פנוי: 8.0 GB מתוך 16.0 GB   ·   תוכנת התקלוט: 0%",
                                           "מה הכי מעמיס עכשיו:"}).join("|").toStdString());
    // A loaded computer with nothing to close is never called "all fine" under its amber or red
    // headline; only a free one is.
    struct Case {
        double cpu;
        const char* headline;
        const char* advice;
    } cases[] = {{45, "🟡", "אין תוכנה פתוחה שאפשר לסגור בבטחה: את העומס יוצרות תוכנת התקלוט או המערכת עצמה."},
                 {90, "🔴", "אין תוכנה פתוחה שאפשר לסגור בבטחה: את העומס יוצרות תוכנת התקלוט או המערכת עצמה."},
                 {10, "✅", "אין תוכנה פתוחה שכדאי לסגור. הכול בסדר."}};
    for (const Case& c : cases) {
        next.cpu_total = c.cpu;
        p->_show(next);
        EXPECT_TRUE(texts(p->rlay).first().startsWith(QString::fromUtf8(c.headline))) << c.cpu;
        EXPECT_EQ(texts(p->clay), (QStringList{"💡 המלצות", QString::fromUtf8(c.advice)})) << c.cpu;
    }

    next = Report{};
    next.error = "boom";
    run_check();
    EXPECT_EQ(texts(p->rlay), (QStringList{"לא הצלחתי לבדוק עכשיו. נסה שוב בעוד רגע."}));
    EXPECT_TRUE(p->recs->isHidden());
}

TEST_F(Panel, FiguresListsAndPowerLines) {
    for (int i = 0; i < 12; ++i) next.apps.push_back(app(QStringLiteral("p%1").arg(i), 12 - i, 0, i != 1));
    next.dj_cpu = 0.49;
    next.on_battery = true;
    p->_show(next);
    QStringList lines = texts(p->rlay);
    EXPECT_EQ(lines[1], "מעבד בשימוש: 0%");
    EXPECT_EQ(lines[2], "🔌 המחשב עובד על סוללה. בסט כדאי לחבר לחשמל: על סוללה המעבד לפעמים מאט את עצמו.");
    EXPECT_EQ(lines.size(), 4 + 8);
    EXPECT_EQ(lines[4], "p0  —  מעבד 12%  ·  זיכרון 0 MB  ·  אפשר לסגור");
    EXPECT_EQ(lines[5], "p1  —  מעבד 11%  ·  זיכרון 0 MB  ·  שירות של המערכת");
    next.low_power = true;
    next.dj_cpu = 0.51;
    p->_show(next);
    lines = texts(p->rlay);
    EXPECT_EQ(lines[1], "מעבד בשימוש: 0%   ·   תוכנת התקלוט: 1%");
    EXPECT_EQ(lines[2], "🔋 המחשב במצב חיסכון בסוללה, שמאט את המעבד. כבה אותו בזמן סט.");
    // Eight suggestions and a close-all button for them.
    EXPECT_EQ(texts(p->clay).last(), "[סגור את כל ה-8 המומלצות]");

    struct Case {
        double mb;
        const char* text;
    } cases[] = {{0, "0 MB"}, {1023.4, "1023 MB"}, {1023.6, "1024 MB"}, {1024, "1.0 GB"}, {1536, "1.5 GB"}, {16384, "16.0 GB"}};
    for (const Case& c : cases) EXPECT_EQ(PerfPanel::_fmt_mem(c.mb), c.text);
}

TEST_F(Panel, OneSuggestionHasNoCloseAllButton) {
    next.apps = {app("Chat", 10, 0)};
    p->_show(next);
    EXPECT_EQ(texts(p->clay), (QStringList{"💡 המלצות",
                                           "התוכנות האלה פתוחות, לא קשורות לתקלוט וצורכות משאבים. סגירה שלהן תפנה מקום לתוכנת התקלוט:",
                                           "Chat  —  מעבד 10%  ·  זיכרון 0 MB", "[סגור]"}));
}

TEST_F(Panel, ClosingAsksThenClosesThenOffersForcingWhatStayed) {
    auto& procs = test::fake_os().fake_processes;
    procs.procs = {{10, "chat", "/opt/chat", {}, {}, true, {WindowId(100)}, true},
                   {11, "stubborn", "/opt/stubborn", {}, {}, true, {WindowId(110)}, false},
                   {12, "tray", "/opt/tray", {}, {}, true, {}, true}};
    const std::vector<App> chosen{app("chat", 10, 0, true, {10}), app("stubborn", 9, 0, true, {11}),
                                  app("tray", 8, 0, true, {12})};

    answer = false;
    p->close_apps(chosen);
    EXPECT_EQ(asked, (QStringList{"לסגור את chat, stubborn, tray? / כן, סגור"}));
    EXPECT_TRUE(procs.actions.isEmpty());

    answer = true;
    asked.clear();
    next = Report{};
    p->close_apps(chosen);
    EXPECT_EQ(p->check_btn->text().mid(1), "⏳ סוגר…");
    EXPECT_EQ(procs.actions, (QStringList{"close 100", "close 110"}));
    for (int i = 0; i < 200 && samples == 0; ++i) QTest::qWait(10);
    // The one that ignored the request and the one that could not be asked are forced.
    EXPECT_EQ(asked.last(), "stubborn, tray עדיין פתוח / סגור בכוח");
    EXPECT_EQ(procs.actions, (QStringList{"close 100", "close 110", "kill 11", "kill 12"}));
    EXPECT_EQ(samples, 1);  // and a new check follows
}

TEST_F(Panel, NothingLeftMeansNoSecondQuestion) {
    auto& procs = test::fake_os().fake_processes;
    procs.procs = {{10, "chat", "/opt/chat", {}, {}, true, {WindowId(100)}, true}};
    p->close_apps({app("chat", 10, 0, true, {10})});
    for (int i = 0; i < 200 && samples == 0; ++i) QTest::qWait(10);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(samples, 1);
}

}  // namespace
}  // namespace quarlo
