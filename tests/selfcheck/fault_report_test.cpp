// The fault report: the picture of all screens, the log's end, the body, and the window sending
// through the real server client to a loopback server.
#include "core/folders.h"
#include "server/server_fixture.h"
#include "support/bug_dialog.h"
#include "support/fake_sysutil.h"
#include "support/temp_env.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo::bug_report {
namespace {

using test::LogCapture;

Screen screen(int x, int y, int w, int h, double scale, bool primary = false) {
    return {QStringLiteral("S%1").arg(x), QRect(x, y, w, h), scale, primary};
}

// A grab that paints each screen in one colour, by its physical width.
QImage solid(const QRect& r) {
    QImage img(r.size(), QImage::Format_RGB32);
    img.fill(r.width() == 1920 ? Qt::red : Qt::green);
    return img;
}

TEST(ScreensPicture, CanvasIsTheUnionAtTheSharpestScale) {
    // 100 % on the left, 150 % on the right.
    Canvas c = canvas_for({screen(0, 0, 1280, 720, 1.0), screen(1280, 0, 1280, 720, 1.5)});
    EXPECT_EQ(c.size, QSize(3840, 1080));
    EXPECT_EQ(c.targets[0], QRect(0, 0, 1920, 1080));
    EXPECT_EQ(c.targets[1], QRect(1920, 0, 1920, 1080));
    // A screen left of and above the primary one.
    c = canvas_for({screen(0, 0, 1000, 800, 1.0, true), screen(-500, -200, 500, 400, 1.0)});
    EXPECT_EQ(c.size, QSize(1500, 1000));
    EXPECT_EQ(c.targets[0], QRect(500, 200, 1000, 800));
    EXPECT_EQ(c.targets[1], QRect(0, 0, 500, 400));
}

TEST(ScreensPicture, GapsStayBlackWideCanvasesShrinkAndFailuresGiveNone) {
    const auto apart = grab_all_screens({screen(0, 0, 1920, 1080, 1.0), screen(2000, 0, 500, 500, 1.0)}, solid);
    ASSERT_TRUE(apart);
    EXPECT_EQ(apart->width(), 2500);
    EXPECT_EQ(apart->pixelColor(1950, 10), QColor(0, 0, 0));
    EXPECT_EQ(apart->pixelColor(2100, 10), QColor(Qt::green));
    EXPECT_EQ(apart->pixelColor(2100, 800), QColor(0, 0, 0));

    const auto wide = grab_all_screens({screen(0, 0, 1280, 720, 1.0), screen(1280, 0, 1280, 720, 1.5)}, solid);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->size(), QSize(2560, 720));
    const auto exact = grab_all_screens({screen(0, 0, 2560, 1440, 1.0)}, solid);
    ASSERT_TRUE(exact);
    EXPECT_EQ(exact->size(), QSize(2560, 1440));

    LogCapture log;
    EXPECT_FALSE(grab_all_screens({screen(0, 0, 100, 100, 1.0)}, [](const QRect&) { return QImage(); }));
    EXPECT_FALSE(grab_all_screens({}, solid));
    EXPECT_EQ(log.count("bug report: screenshot", "ERROR"), 2);
    EXPECT_TRUE(jpeg_b64(QImage()).isEmpty());
    EXPECT_FALSE(jpeg_b64(*exact).isEmpty());
}

struct LogFile : ::testing::Test {
    QTemporaryDir dir;
    QString path() const { return dir.filePath("log.txt"); }
    void write(const QByteArray& bytes) {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    static QByteArray lines(int n, int width = 10) {
        QByteArray out;
        for (int i = 1; i <= n; ++i) out += QByteArray::number(i).rightJustified(width, '0') + '\n';
        return out;
    }
};

TEST_F(LogFile, KeepsTheLast600Lines) {
    write(lines(601));
    QString tail = log_tail(path());
    EXPECT_EQ(tail.count('\n'), 600);
    EXPECT_TRUE(tail.startsWith("0000000002\n"));
    EXPECT_TRUE(tail.endsWith("0000000601\n"));
    write(lines(100));
    EXPECT_EQ(log_tail(path()), QString::fromLatin1(lines(100)));
    // Long lines: the end is read back over several blocks.
    write(lines(700, 300));
    tail = log_tail(path());
    EXPECT_EQ(tail.count('\n'), 600);
    EXPECT_TRUE(tail.startsWith(QString::fromLatin1(QByteArray::number(101).rightJustified(300, '0'))));
    // A last line without its end stays without one.
    write("a\r\nb\rc\n\xff\xfe bad\nlast");
    EXPECT_EQ(log_tail(path()), QStringLiteral("a\nb\nc\n\uFFFD\uFFFD bad\nlast"));
}

TEST_F(LogFile, MissingOrForeignLogs) {
    EXPECT_EQ(log_tail(path()), NO_LOG);
    EXPECT_EQ(log_tail(dir.path()), NO_LOG);  // a folder
    write(QByteArray(LOG_READ_LIMIT + 100000, 'x'));  // one endless line: bounded
    EXPECT_LE(log_tail(path()).size(), LOG_READ_LIMIT);
}

TEST_F(LogFile, PathsAndTheUserNameAreScrubbed) {
    test::ScopedEnv user("USER", "djmoshe");
    write("2025-01-01 INFO quarlo: DJMOSHE opened /home/djmoshe/Music/song.mp3\n");
    const QString tail = log_tail(path());
    EXPECT_FALSE(tail.contains("/home", Qt::CaseInsensitive));
    EXPECT_FALSE(tail.contains("djmoshe", Qt::CaseInsensitive));
    EXPECT_TRUE(tail.contains("<user>"));
}

struct Report : test::ServerFixture {};

TEST_F(Report, BodyKeysWordsAndFacts) {
    const QString words2500 = QStringLiteral("  ") + QString(2500, QChar(0x05D0)) + QStringLiteral("\n ");
    const Json b = body(words2500, settings, std::nullopt);
    std::vector<std::string> keys;
    for (const auto& [k, v] : b.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"text", "version", "log", "info"}));
    EXPECT_EQ(QString::fromStdString(b["text"].get<std::string>()), QString(2000, QChar(0x05D0)));
    const Json info = tech_info(settings, {screen(0, 0, 1920, 1080, 1.25, true)});
    keys.clear();
    for (const auto& [k, v] : info.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"version", "system", "dj_software", "screens", "auto_positions", "swap",
                                              "pinned", "deck_a", "deck_b", "prep_pos", "popup_size", "popup_pos",
                                              "broadcast_port", "report_tech"}));
    EXPECT_EQ(info["screens"][0]["geometry"], Json::array({0, 0, 1920, 1080}));
    EXPECT_EQ(info["screens"][0]["scale"], 1.25);
    EXPECT_EQ(info["screens"][0]["primary"], true);
    EXPECT_TRUE(info["auto_positions"].is_boolean());
    const Json with = body("x", settings, solid(QRect(0, 0, 64, 64)));
    EXPECT_TRUE(with.contains("image"));
}

// The window, sending to the loopback server through the real client.
struct BugWindow : test::ServerFixture {
    std::unique_ptr<BugDialog> open(const QString& words, std::optional<QImage> shot) {
        auto d = std::make_unique<BugDialog>(settings, words, std::move(shot));
        d->show();
        return d;
    }
    void wait_done(BugDialog& d) {
        for (int i = 0; i < 400 && !d.send_btn->isEnabled(); ++i) QTest::qWait(25);
        ASSERT_TRUE(d.send_btn->isEnabled());
    }
};

TEST_F(BugWindow, SendsOnceAndCloses) {
    auto d = open("דק A לא נטען", solid(QRect(0, 0, 300, 200)));
    EXPECT_TRUE(d->use_shot->isChecked());
    d->send_btn->click();
    EXPECT_FALSE(d->send_btn->isEnabled());
    EXPECT_EQ(d->msg->text(), "שולח…");
    wait_done(*d);
    EXPECT_EQ(d->msg->text(), "נשלח ✔ תודה! המפתח יקבל את זה עכשיו.");
    EXPECT_EQ(d->send_btn->text(), "סגור");
    ASSERT_EQ(http.requests().size(), 1u);
    const auto seen = http.requests();
    const auto& req = seen[0];
    EXPECT_EQ(req.method, "POST");
    EXPECT_EQ(req.target, "/v1/bug");
    const Json sent = Json::parse(req.body.toStdString());
    EXPECT_EQ(sent["text"], "דק A לא נטען");
    EXPECT_TRUE(sent.contains("image"));
    EXPECT_TRUE(sent["log"].is_string());
    d->send_btn->click();  // now it closes, and never sends again
    EXPECT_FALSE(d->isVisible());
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(BugWindow, RefusalsShowTheirTextAndAllowAnotherTry) {
    struct Case {
        int status;
        QByteArray reply;
        QString shown;
    } cases[] = {
        {429, R"({"error":"too_many"})", server::ERRORS.at("too_many")},
        {500, R"({"error":"weird_new_code"})", "השליחה לא הצליחה. נסה שוב בעוד דקה."},
        {502, "not json", "השליחה לא הצליחה. נסה שוב בעוד דקה."},
    };
    for (const Case& c : cases) {
        answer([c](const test::HttpRequestSeen&) { return test::HttpReply{c.status, {}, c.reply}; });
        auto d = open("words", std::nullopt);
        EXPECT_FALSE(d->use_shot->isEnabled());
        d->send_btn->click();
        wait_done(*d);
        EXPECT_EQ(d->msg->text(), c.shown);
        EXPECT_EQ(d->send_btn->text(), "שלח");
        EXPECT_EQ(d->text->toPlainText(), "words");
        const Json sent = Json::parse(http.requests().back().body.toStdString());
        EXPECT_FALSE(sent.contains("image"));
    }
    // Offline: nobody listens at the address.
    server::_set_server_url(QStringLiteral("http://127.0.0.1:9"));
    auto d = open("words", std::nullopt);
    d->send_btn->click();
    wait_done(*d);
    EXPECT_EQ(d->msg->text(), server::ERRORS.at("offline"));
}

TEST_F(BugWindow, EmptyWordsNeedThePictureAndNoServerMeansNoSend) {
    auto d = open(" \n ", std::nullopt);
    d->send_btn->click();
    EXPECT_EQ(d->msg->text(), "כתוב בכמה מילים מה קרה.");
    EXPECT_TRUE(d->send_btn->isEnabled());
    auto p = open(" \n ", solid(QRect(0, 0, 50, 50)));
    p->send_btn->click();
    wait_done(*p);
    const Json sent = Json::parse(http.requests().back().body.toStdString());
    EXPECT_EQ(sent["text"], "");
    server::_set_server_url(QString());
    auto n = open("words", std::nullopt);
    n->send_btn->click();
    EXPECT_EQ(n->msg->text(), bug_dialog::NO_SERVER);
    EXPECT_EQ(http.requests().size(), 1u);
}

TEST_F(BugWindow, ClosingWhileSendingDropsTheAnswer) {
    answer([](const test::HttpRequestSeen&) { return test::HttpReply{200, {}, "{}", 300}; });
    auto d = open("words", std::nullopt);
    d->send_btn->click();
    d->reject();
    d.reset();
    QTest::qWait(600);  // the answer arrives for a window that is gone
    EXPECT_EQ(http.requests().size(), 1u);
}

}  // namespace
}  // namespace quarlo::bug_report
