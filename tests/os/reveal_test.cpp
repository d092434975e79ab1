// Showing a song's file in the desktop's file manager: the file selected through the file
// manager's D-Bus call where one answers on the session bus, its folder opened otherwise, and
// never both. The bus is a private one, and the file manager on it is the test's own recorder;
// the folder opener is a script that notes each start.
#include "os/x11/x11_sysutil.h"

#include "support/session_bus.h"
#include "support/temp_env.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QCoreApplication>
#include <QDBusVirtualObject>
#include <QDir>
#include <functional>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <utility>

using namespace quarlo;
using quarlo::test::PrivateSessionBus;

namespace {

// A file manager on the bus that records every call it gets; it answers, refuses, keeps silent,
// or holds its answer until told to send it.
class RecordingFileManager : public QDBusVirtualObject {
public:
    enum class Answer { Reply, Refuse, Silent, Held };

    struct Call {
        QString interface, member;
        QVariantList args;
    };

    explicit RecordingFileManager(Answer answer) : answer_(answer) {}

    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
        {
            std::lock_guard guard(mutex_);
            calls_.push_back({message.interface(), message.member(), message.arguments()});
            if (answer_ == Answer::Held) held_.push_back(message.createReply());
        }
        if (answer_ == Answer::Reply) connection.send(message.createReply());
        if (answer_ == Answer::Refuse)
            connection.send(message.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.Failed"), QStringLiteral("no")));
        return true;
    }
    std::vector<Call> calls() const {
        std::lock_guard guard(mutex_);
        return calls_;
    }
    // The answers held so far, taken out.
    std::vector<QDBusMessage> take_held() {
        std::lock_guard guard(mutex_);
        return std::exchange(held_, {});
    }

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
    std::vector<QDBusMessage> held_;
};

// The file manager on a connection and a thread of its own, since the program waits for its
// answer on the calling thread.
class FileManagerOnTheBus {
public:
    FileManagerOnTheBus(const QString& address, RecordingFileManager::Answer answer) : manager_(answer) {
        thread_.start();
        manager_.moveToThread(&thread_);
        QDBusConnection c = QDBusConnection::connectToBus(address, name_);
        EXPECT_TRUE(c.isConnected());
        EXPECT_TRUE(c.registerVirtualObject(QStringLiteral("/org/freedesktop/FileManager1"), &manager_));
        EXPECT_TRUE(c.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }
    ~FileManagerOnTheBus() {
        QDBusConnection c(name_);
        c.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
        c.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        QDBusConnection::disconnectFromBus(name_);
        thread_.quit();
        thread_.wait();
        manager_.moveToThread(QThread::currentThread());
    }
    std::vector<RecordingFileManager::Call> calls() const { return manager_.calls(); }
    // Sends the answers held back so far.
    void answer_now() {
        QDBusConnection c(name_);
        for (const QDBusMessage& reply : manager_.take_held()) EXPECT_TRUE(c.send(reply));
    }

private:
    QString name_ = QStringLiteral("test-file-manager");
    QThread thread_;
    RecordingFileManager manager_;
};

// Runs the event loop, on which the file manager's answer arrives, until `done` holds or
// `limit_ms` passed; what `done` says then.
bool run_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return done();
}

}  // namespace

// One private session bus for the suite: Qt keeps its one connection to the session bus for the
// process.
struct OsReveal : ::testing::Test {
    static void SetUpTestSuite() { bus = std::make_unique<PrivateSessionBus>(); }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override {
        ASSERT_FALSE(bus->address().isEmpty()) << "the private session bus did not start (dbus-daemon missing?)";
        // One line for each start of the opener: the folder it was given.
        write_file(opener, ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done >> '" + out + "'\n").toUtf8());
        QFile::setPermissions(opener, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        write_file(song);
        os.folder_openers = {"opener", dir.path() + "/not-there", opener};  // a bare name is never looked up
    }
    static void write_file(const QString& path, const QByteArray& data = "data") {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    static QString read_text(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // What the folder opener was started with, once it has run (one line a start); empty when it
    // did not run within `wait_ms`. The event loop runs meanwhile.
    QString opened(int wait_ms = 5000) const {
        run_until([&] { return !read_text(out).isEmpty(); }, wait_ms);
        return read_text(out);
    }
    // Waits until the file manager has the call.
    static bool delivered(const FileManagerOnTheBus& manager) {
        return run_until([&] { return !manager.calls().empty(); }, 5000);
    }

    static inline std::unique_ptr<PrivateSessionBus> bus;
    QTemporaryDir dir;
    QString out = dir.path() + "/args.txt";
    QString opener = dir.path() + "/opener";
    QString folder = dir.path() + "/My \"Songs\"; touch pwned";
    QString song = folder + "/a b.mp3";
    X11SysUtil os;
};

TEST_F(OsReveal, TheFileManagerShowsTheFileSelected) {
    FileManagerOnTheBus manager(bus->address(), RecordingFileManager::Answer::Reply);
    os.reveal(song);
    ASSERT_TRUE(delivered(manager));
    const auto calls = manager.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].interface, "org.freedesktop.FileManager1");
    EXPECT_EQ(calls[0].member, "ShowItems");
    ASSERT_EQ(calls[0].args.size(), 2);
    const QStringList uris = calls[0].args[0].toStringList();
    ASSERT_EQ(uris.size(), 1);
    EXPECT_EQ(QUrl(uris[0]).toLocalFile(), song);
    EXPECT_TRUE(uris[0].startsWith("file:///")) << uris[0].toStdString();
    EXPECT_FALSE(uris[0].contains(' ')) << "one encoded address";
    EXPECT_EQ(calls[0].args[1].toString(), QString());
    EXPECT_EQ(opened(500), QString()) << "no folder window as well";

    // A folder is opened as a folder: there is no file to select in it.
    os.reveal(folder);
    EXPECT_EQ(opened(), "[" + folder + "]\n");
    EXPECT_EQ(manager.calls().size(), 1u);
}

// Where no file manager takes the call, the folder opens as one argument, also for a name that
// reads like a command.
TEST_F(OsReveal, WithoutAFileManagerTheFolderOpens) {
    os.reveal(song);
    EXPECT_EQ(opened(), "[" + folder + "]\n");
    EXPECT_FALSE(QFileInfo::exists(dir.path() + "/pwned"));

    // Without any opener: a folder fails at once; a file is told of once the bus has said no.
    QFile::remove(out);
    os.folder_openers = {dir.path() + "/not-there"};
    EXPECT_THROW(os.reveal(folder), std::runtime_error);
    test::LogCapture log;
    os.reveal(song);
    EXPECT_TRUE(run_until([&] { return log.count("no file manager to show", "WARNING") == 1; }, 5000))
        << log.lines().join('\n').toStdString();
    EXPECT_EQ(read_text(out), QString());
}

// The call returns before the file manager answers, and the DJ gets one window whatever the file
// manager does: its own when it answers within the limit, however late, else the folder.
TEST_F(OsReveal, RevealReturnsAtOnceAndOneWindowOpens) {
    using A = RecordingFileManager::Answer;
    struct Case {
        const char* what;
        A answer;
        int limit_ms;     // 0: the program's own limit
        int answer_after; // ms after the call for a held answer; -1: never
        int folders;      // folder windows opened in the end
    };
    const Case cases[] = {
        {"refuses", A::Refuse, 0, -1, 1},
        {"never answers", A::Silent, 300, -1, 1},
        // Longer than the program once waited, blocked, before it opened the folder as well.
        {"answers late", A::Held, 0, 2000, 0},
        // Past the limit the folder is opened; the answer that follows changes nothing.
        {"answers after the limit", A::Held, 300, 800, 1},
    };
    const int own_limit = os.file_manager_timeout_ms;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(out);
        os.file_manager_timeout_ms = c.limit_ms ? c.limit_ms : own_limit;
        FileManagerOnTheBus manager(bus->address(), c.answer);
        os.reveal(song);
        // Returned with nothing opened: the folder opens only from the event loop, once the file
        // manager's outcome is known. A held answer is sent by this thread only now, so a call
        // that waited for it would never have come back before its own limit.
        EXPECT_EQ(read_text(out), QString());
        ASSERT_TRUE(delivered(manager));
        if (c.answer_after >= 0) {
            run_until([] { return false; }, c.answer_after);
            manager.answer_now();
        }
        if (c.folders) {
            EXPECT_EQ(opened(), "[" + folder + "]\n");
        }
        run_until([] { return false; }, 500);  // room for a second window, were one to come
        EXPECT_EQ(read_text(out), c.folders ? "[" + folder + "]\n" : QString());
        EXPECT_EQ(manager.calls().size(), 1u);
    }
}

// A song whose file is gone has nothing to show: nothing is asked or opened, and the caller hears
// of it.
TEST_F(OsReveal, AFileThatIsGoneOpensNothing) {
    FileManagerOnTheBus manager(bus->address(), RecordingFileManager::Answer::Reply);
    QFile::remove(song);
    EXPECT_THROW(os.reveal(song), std::runtime_error);
    EXPECT_THROW(os.reveal(dir.path() + "/gone/a.mp3"), std::runtime_error);
    EXPECT_EQ(opened(500), QString());
    EXPECT_TRUE(manager.calls().empty());
}
