// The song on air through the program's own wiring, shown on the search window's song-now line:
// a broadcast streamed to the loopback port, and the song Serato has on air, read every 2 s.
#include "app/nowplaying_wiring.h"
#include "core/djsoft.h"
#include "library/collections_fixture.h"
#include "nowplaying/ogg_maker.h"
#include "nowplaying/source_peer.h"
#include "ui/popup_fixture.h"


#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QTextDocument>
#include <gtest/gtest.h>
#include <thread>

namespace quarlo::test {
namespace {

using namespace djfiles;

// Runs the event loop for up to `ms`, until `done` holds when one is given.
bool spin(int ms, const std::function<bool()>& done = {}) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (done && done()) return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return done && done();
}

class OnAir : public CollectionsTest {
protected:
    QString native(const QString& name) const { return c + "Music/" + name; }
    static QString line(SearchPopup& popup) {
        QTextDocument doc;
        doc.setHtml(popup.now_line->text());
        return doc.toPlainText();
    }
};

class SeratoOnAir : public OnAir {
protected:
    void SetUp() override {
        OnAir::SetUp();
        djsoft::set_current(djsoft::SERATO);
    }
    void TearDown() override {
        djsoft::set_current(djsoft::TRAKTOR);
        OnAir::TearDown();
    }
};

TEST_F(OnAir, ABroadcastOnTheLoopbackPortReachesTheSongNowLine) {
    PopupWorld world;
    const int port = test::free_port();
    world.settings->set("broadcast_port", port);
    world.set_songs({{.path = native("nights.mp3"), .title = "Summer Nights", .artist = "DJ Alpha", .bpm = 124, .key = "8A"}});
    SearchPopup& popup = world.make_popup();
    app::NowPlayingParts parts(popup, *world.library, *world.settings);
    parts.set_active(true);

    test::Peer traktor(port, 5000);  // once the receiver listens
    ASSERT_TRUE(traktor.ok());
    ASSERT_TRUE(traktor.send("SOURCE /traktor.ogg HTTP/1.0\r\nContent-Type: application/ogg\r\n\r\n"));
    const QByteArray ok = "HTTP/1.0 200 OK\r\n\r\n";
    ASSERT_EQ(traktor.read_some(int(ok.size())), ok);

    // A song of the library: the line shows the library's copy, with its BPM.
    ASSERT_TRUE(traktor.send(test::song_stream(QStringLiteral("DJ Alpha"), QStringLiteral("Summer Nights"), 1)));
    ASSERT_TRUE(spin(5000, [&] { return line(popup).contains(QStringLiteral("Summer Nights")); })) << line(popup).toStdString();
    EXPECT_TRUE(line(popup).contains(QStringLiteral("124"))) << line(popup).toStdString();
    EXPECT_TRUE(parts.np.connected());

    // The next song, one the library does not have: its announced title alone.
    ASSERT_TRUE(traktor.send(test::song_stream(QStringLiteral("Nobody"), QStringLiteral("Night Drive"), 2)));
    ASSERT_TRUE(spin(5000, [&] { return line(popup).contains(QStringLiteral("Night Drive")); })) << line(popup).toStdString();
    EXPECT_FALSE(line(popup).contains(QStringLiteral("Summer Nights")));
    EXPECT_EQ(parts.np.snapshot().artist, "Nobody");
    parts.set_active(false);
}

TEST_F(SeratoOnAir, TheLiveSessionsSongReachesTheSongNowLine) {
    const SeratoFolder f{home() + "/Music/_Serato_"};
    f.database({});
    PopupWorld world;
    world.settings->set("broadcast_port", 0);  // the receiver runs too, on a port of its own
    world.set_songs({{.path = native("nights.mp3"), .title = "Summer Nights", .artist = "DJ Alpha"},
                     {.path = native("love.mp3"), .title = "Winter Love", .artist = "DJ Beta"}});
    SearchPopup& popup = world.make_popup();
    app::NowPlayingParts parts(popup, *world.library, *world.settings);
    popup.update_now_line();
    const QString idle = line(popup);
    ASSERT_TRUE(idle.contains(QStringLiteral("לא ידוע"))) << idle.toStdString();

    // Thirteen hours since Serato last wrote the session: no set is live.
    const double now = double(QDateTime::currentSecsSinceEpoch());
    const QString session = f.session("7.session", {{.path = "C:\\Music\\nights.mp3", .start = 1000, .deck = 1}});
    set_mtime(session, now - 13 * 3600);
    parts.set_active(true);
    spin(4500);  // two ticks
    EXPECT_TRUE(parts.np.snapshot().path.isEmpty());
    EXPECT_EQ(line(popup), idle);

    set_mtime(session, now);
    ASSERT_TRUE(spin(5000, [&] { return line(popup).contains(QStringLiteral("Summer Nights")); })) << line(popup).toStdString();
    EXPECT_EQ(parts.np.snapshot().path, native("nights.mp3"));
    EXPECT_EQ(parts.np.snapshot().artist, "DJ Alpha");

    // Deck 2 was loaded before deck 1: its song is the one playing.
    f.session("7.session", {{.path = "C:\\Music\\nights.mp3", .start = 1000, .deck = 1},
                            {.path = "C:\\Music\\love.mp3", .start = 900, .deck = 2}});
    ASSERT_TRUE(spin(5000, [&] { return line(popup).contains(QStringLiteral("Winter Love")); })) << line(popup).toStdString();
    const QString on_air = line(popup);

    // The session gone and a half-written one in its place change nothing.
    QFile::remove(session);
    spin(2500);
    const QByteArray whole = serato_session({{.path = "C:\\Music\\nights.mp3", .start = 800, .deck = 1}});
    put_file(f.dir + "/History/Sessions/8.session", whole.left(whole.size() - 9));
    spin(4500);
    EXPECT_EQ(line(popup), on_air);
    EXPECT_EQ(parts.np.snapshot().path, native("love.mp3"));

    // A broadcast header, read on a connection thread, reaches the line the same way.
    std::thread([&] { parts.np.take_broadcast(QStringLiteral("Nobody"), QStringLiteral("Night Drive")); }).join();
    ASSERT_TRUE(spin(3000, [&] { return line(popup).contains(QStringLiteral("Night Drive")); })) << line(popup).toStdString();

    // Standby stops the poll: a song Serato loads now is not taken.
    parts.set_active(false);
    f.session("9.session", {{.path = "C:\\Music\\nights.mp3", .start = 700, .deck = 1}});
    spin(4500);
    EXPECT_TRUE(parts.np.snapshot().path.isEmpty());
    EXPECT_EQ(parts.np.snapshot().title, "Night Drive");
}

}  // namespace
}  // namespace quarlo::test
