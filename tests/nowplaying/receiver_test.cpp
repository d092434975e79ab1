#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "nowplaying/nowplaying.h"
#include "nowplaying/ogg_maker.h"
#include "nowplaying/source_peer.h"
#include "support/temp_env.h"

using namespace quarlo;
using namespace std::chrono_literals;

namespace {

using test::free_port;
using test::Peer;

const QByteArray SOURCE_HEAD = "SOURCE /traktor.ogg HTTP/1.0\r\nAuthorization: Basic c291cmNlOmhhY2ttZQ==\r\n"
                               "Content-Type: application/ogg\r\n\r\n";
const QByteArray OK = "HTTP/1.0 200 OK\r\n\r\n";

template <class F>
bool wait_for(F cond, std::chrono::milliseconds limit = 5000ms) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents();
        if (cond()) return true;
        std::this_thread::sleep_for(10ms);
    }
    return cond();
}

struct Receiver : ::testing::Test {
    int port = free_port();
    NowPlaying np{port};
    std::mutex m;
    std::vector<std::pair<QString, QString>> seen;
    test::LogCapture logs;

    void SetUp() override {
        QObject::connect(&np, &NowPlaying::changed, &np, [this](const QString& a, const QString& t) {
            std::lock_guard l(m);
            seen.emplace_back(a, t);
        }, Qt::DirectConnection);
        np.start();
        ASSERT_TRUE(wait_for([&] { return logs.count("now playing: listening on 127.0.0.1:") == 1; }));
    }
    void TearDown() override { np.stop(); }
    std::size_t seen_count() {
        std::lock_guard l(m);
        return seen.size();
    }
};

TEST_F(Receiver, SourceStreamNamesTheSongEvenWhenSplitOverReceives) {
    Peer p(port);
    ASSERT_TRUE(p.ok());
    // The first song's header arrives in the same receive as the end of the head.
    p.send(SOURCE_HEAD + test::song_stream("Ana", "First", 1));
    EXPECT_EQ(OK, p.read_some(OK.size()));
    ASSERT_TRUE(wait_for([&] { return seen_count() == 1; }));
    EXPECT_TRUE(np.connected());
    // The second song's header reaches the receiver in two parts.
    const QByteArray second = test::song_stream("Ben\x01", "Second\n", 2);
    p.send(second.left(60));
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(1u, seen_count());
    p.send(second.mid(60));
    ASSERT_TRUE(wait_for([&] { return seen_count() == 2; }));
    {
        std::lock_guard l(m);
        EXPECT_EQ(std::make_pair(QString("Ana"), QString("First")), seen[0]);
        EXPECT_EQ(std::make_pair(QString("Ben"), QString("Second")), seen[1]);  // controls removed
    }
    EXPECT_EQ("Second", np.title());
    EXPECT_EQ(1, logs.count("now playing: Traktor connected"));
    p.close();
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 1; }));
    EXPECT_FALSE(np.connected());
}

// The stand-in peers above speak the protocol as we read it; a real Icecast source client (libshout,
// as broadcasting programs use) proves we read it as they speak it.
TEST_F(Receiver, ARealSourceClientNamesTheSong) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString raw = dir.filePath("silence.raw"), ogg = dir.filePath("song.ogg");
    {
        QFile f(raw);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(44100 * 2 * 2 * 2, '\0'));  // two seconds of 16-bit stereo
    }
    QProcess enc;
    enc.start("oggenc", {"-Q", "-r", "-R", "44100", "-C", "2", "-B", "16", "-a", "עומר אדם", "-t", "Song Name",
                         "-o", ogg, raw});
    ASSERT_TRUE(enc.waitForFinished(60000)) << "oggenc (vorbis-tools) did not run: " << enc.errorString().toStdString();
    ASSERT_EQ(0, enc.exitCode()) << enc.readAllStandardError().toStdString();

    QProcess client;
    client.setStandardInputFile(ogg);
    client.start("shout", {"--format", "ogg", "--proto", "http", "-H", "127.0.0.1", "-P", QString::number(port),
                           "--mount", "/live", "--user", "source", "--pass", "secret"});
    ASSERT_TRUE(client.waitForStarted(10000)) << "shout (libshout-tools) did not start: " << client.errorString().toStdString();
    EXPECT_TRUE(wait_for([&] { return seen_count() == 1; }, 30s)) << client.readAllStandardError().toStdString();
    EXPECT_TRUE(client.waitForFinished(30000));
    EXPECT_EQ(0, client.exitCode()) << client.readAllStandardError().toStdString();
    {
        std::lock_guard l(m);
        ASSERT_EQ(1u, seen.size());
        EXPECT_EQ(std::make_pair(QString("עומר אדם"), QString("Song Name")), seen[0]);
    }
    // libshout probes the server with connections of its own first; only the stream counted.
    EXPECT_TRUE(wait_for([&] { return !np.connected(); }));
    EXPECT_EQ("Song Name", np.title());
}

TEST_F(Receiver, AdminRequestsAndBrowsersChangeNothing) {
    Peer source(port);
    source.send(SOURCE_HEAD);
    EXPECT_EQ(OK, source.read_some(OK.size()));
    ASSERT_TRUE(wait_for([&] { return np.connected(); }));
    {
        Peer admin(port);
        admin.send("GET /admin/metadata?mode=updinfo&song=x HTTP/1.0\r\n\r\n");
        EXPECT_EQ("HTTP/1.0 200 OK\r\n\r\n<iceresponse><return>1</return></iceresponse>", admin.read_all());
    }
    struct Case {
        const char* what;
        QByteArray head;
    };
    const std::vector<Case> refused = {
        {"web page", "PUT /x HTTP/1.1\r\nOrigin: http://evil.example\r\n\r\n"},
        {"fetch metadata", "SOURCE /x HTTP/1.1\r\nsec-fetch-mode: no-cors\r\n\r\n"},
        {"other method", "GET /stream HTTP/1.0\r\n\r\n"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        Peer p(port);
        p.send(c.head + test::song_stream("Evil", "Injected", 9));
        EXPECT_EQ(QByteArray(), p.read_all());
    }
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 4; }));
    EXPECT_TRUE(np.connected());  // the source's broadcast still runs
    EXPECT_EQ(0u, seen_count());
    // A second source, then one ends: still connected while the other stays.
    {
        Peer second(port);
        second.send(SOURCE_HEAD);
        EXPECT_EQ(OK, second.read_some(OK.size()));
    }
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 5; }));
    EXPECT_TRUE(np.connected());
}

TEST_F(Receiver, ServesAtMostFourConnections) {
    std::vector<std::unique_ptr<Peer>> held;
    for (int k = 0; k < NowPlaying::MAX_CONNECTIONS; ++k) {
        held.push_back(std::make_unique<Peer>(port));
        held.back()->send(SOURCE_HEAD);
        EXPECT_EQ(OK, held.back()->read_some(OK.size()));
    }
    Peer extra(port);
    extra.send(SOURCE_HEAD);
    EXPECT_EQ(QByteArray(), extra.read_all());  // closed at once, unanswered
    held.pop_back();
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 1; }));
    Peer again(port);
    again.send(SOURCE_HEAD);
    EXPECT_EQ(OK, again.read_some(OK.size()));
}

TEST_F(Receiver, HeadsThatEndBadlyLeaveTheReceiverServing) {
    {
        Peer half(port);
        half.send("SOURCE /x HTTP/1.0\r\nContent-");
    }
    {
        Peer endless(port);
        endless.send(QByteArray(70000, 'h'));  // no end of head within the cap: not a source
        EXPECT_EQ(QByteArray(), endless.read_all());
    }
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 2; }));
    EXPECT_FALSE(np.connected());
    Peer p(port);
    p.send(SOURCE_HEAD + test::song_stream("", "Still here", 3));
    ASSERT_TRUE(wait_for([&] { return seen_count() == 1; }));
}

TEST_F(Receiver, StopWhileStreamingAndStartAgain) {
    np.start();  // already running: no second pair of listeners
    Peer p(port);
    p.send(SOURCE_HEAD);
    EXPECT_EQ(OK, p.read_some(OK.size()));
    ASSERT_TRUE(wait_for([&] { return np.connected(); }));
    np.stop();
    EXPECT_FALSE(np.connected());
    p.send(test::song_stream("After", "Stop", 4));  // read, then the thread ends: no song taken
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: Traktor disconnected") == 1; }));
    EXPECT_EQ(0u, seen_count());
    EXPECT_EQ(1, logs.count("now playing: listening on 127.0.0.1:"));
    np.start();
    ASSERT_TRUE(wait_for([&] { return logs.count("now playing: listening on 127.0.0.1:") == 2; }, 8000ms));
    Peer q(port);
    q.send(SOURCE_HEAD + test::song_stream("Back", "Again", 5));
    ASSERT_TRUE(wait_for([&] { return seen_count() == 1; }));
}

TEST(ReceiverPort, BusyPortWarnsOnceAndRetries) {
    const int port = free_port();
    test::LogCapture logs;
    const int blocker = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(quint16(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, ::bind(blocker, reinterpret_cast<sockaddr*>(&a), sizeof a));
    ASSERT_EQ(0, ::listen(blocker, 1));
    NowPlaying np(port);
    np.start();
    std::this_thread::sleep_for(3500ms);  // one retry passes
    EXPECT_EQ(1, logs.count("now playing: cannot listen on 127.0.0.1:" + QString::number(port) + " yet", "WARNING"));
    ::close(blocker);
    EXPECT_TRUE(wait_for([&] { return logs.count("now playing: listening on 127.0.0.1:") == 1; }, 5000ms));
    np.stop();
}

}  // namespace
