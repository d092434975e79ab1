// Showing a song's file in the desktop's file manager: the file selected through the file
// manager's D-Bus call where one answers on the session bus, its folder opened otherwise. The bus
// is a private one, and the file manager on it is the test's own recorder.
#include "os/x11/x11_sysutil.h"

#include "support/session_bus.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

using namespace quarlo;
using quarlo::test::PrivateSessionBus;

namespace {

// A file manager on the bus that records every call it gets; it answers, refuses, or keeps
// silent as asked.
class RecordingFileManager : public QDBusVirtualObject {
public:
    enum class Answer { Reply, Refuse, Silent };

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

private:
    Answer answer_;
    mutable std::mutex mutex_;
    std::vector<Call> calls_;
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

private:
    QString name_ = QStringLiteral("test-file-manager");
    QThread thread_;
    RecordingFileManager manager_;
};

}  // namespace

// One private session bus for the suite: Qt keeps its one connection to the session bus for the
// process.
struct OsReveal : ::testing::Test {
    static void SetUpTestSuite() { bus = std::make_unique<PrivateSessionBus>(); }
    static void TearDownTestSuite() { bus.reset(); }
    void SetUp() override {
        ASSERT_FALSE(bus->address().isEmpty()) << "the private session bus did not start (dbus-daemon missing?)";
        write_file(opener, ("#!/bin/sh\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > '" + out + "'\n").toUtf8());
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
    // What the folder opener was started with, once it has run; empty when it did not run.
    QString opened(int wait_ms = 5000) const {
        QElapsedTimer t;
        t.start();
        while (read_text(out).isEmpty() && t.elapsed() < wait_ms) QThread::msleep(20);
        return read_text(out);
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
    EXPECT_EQ(opened(300), QString()) << "no folder window as well";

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

    os.folder_openers = {dir.path() + "/not-there"};
    EXPECT_THROW(os.reveal(song), std::runtime_error);
}

TEST_F(OsReveal, AFileManagerThatRefusesOrKeepsSilentGetsTheFolderOpened) {
    for (const auto answer : {RecordingFileManager::Answer::Refuse, RecordingFileManager::Answer::Silent}) {
        SCOPED_TRACE(int(answer));
        QFile::remove(out);
        FileManagerOnTheBus manager(bus->address(), answer);
        QElapsedTimer t;
        t.start();
        os.reveal(song);
        EXPECT_LT(t.elapsed(), 3000) << "the program does not hang on it";
        EXPECT_EQ(manager.calls().size(), 1u);
        EXPECT_EQ(opened(), "[" + folder + "]\n");
    }
}
