// The X11 backend on a real X server (its own Xvfb, no window manager unless a test starts one),
// against stand-in DJ programs from tests/support: finding the window, pictures, input, the
// global shortcut, the clipboard paste and a file drag dropped onto another program.
#include "os/x11/x11_sysutil.h"

#include "core/djsoft.h"
#include "os/hotkey.h"
#include "support/printers.h"
#include "support/standin.h"
#include "support/x11_cover.h"
#include "support/x11_frame.h"
#include "support/x11_resources.h"

#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <atomic>
#include <memory>
#include <optional>
#include <gtest/gtest.h>
#include <thread>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace quarlo;

namespace {

// The stand-in's path: the build tree's, or the copy a test run from another tree names (the
// launcher's test under /tmp runs this program from a copied tree, where the build tree may not
// be seen).
QString standin_exe() {
    const QString copy = qEnvironmentVariable("QUARLO_DJ_STANDIN_COPY");
    return copy.isEmpty() ? QStringLiteral(QUARLO_DJ_STANDIN_EXE) : copy;
}

// A stand-in DJ program, run through a link that gives its process the executable name asked for.
class StandIn : public test::StandInProcess {
public:
    StandIn(const QString& executable, const QStringList& args) : StandInProcess(standin_exe(), executable, args) {}
};

QStringList window(const QString& title, const QString& cls, const QRect& r, const QString& color = "#3366cc") {
    return {"--win-title", title, "--wm-class", cls, "--rect",
            QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()), "--color", color};
}

struct OsX11 : ::testing::Test {
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
        djsoft::set_current(djsoft::TRAKTOR);
    }
    void TearDown() override { djsoft::set_current(djsoft::TRAKTOR); }
    X11SysUtil os;
    SysUtil& api = os;  // the interface, with its default arguments
};

TEST_F(OsX11, FindsTheDjWindowByTitleClassAndProcess) {
    std::optional<StandIn> traktor;
    traktor.emplace("Traktor.exe", window("TRAKTOR PRO 4", "NINormalWindow", QRect(100, 100, 800, 600)));
    const WindowId id = traktor->id;
    ASSERT_TRUE(id);
    // Above it: a file manager showing a folder named like the program, with the same class.
    StandIn folder("nautilus", window("Traktor 4.4.2", "NINormalWindow", QRect(150, 150, 500, 400)));
    EXPECT_EQ(os.traktor_window(), id);
    EXPECT_EQ(os.window_rect(id), QRect(100, 100, 800, 600));
    EXPECT_EQ(os.visible_rect(id), QRect(100, 100, 800, 600));

    djsoft::set_current(djsoft::SERATO);  // read anew at every call
    EXPECT_EQ(os.traktor_window(), WindowId());
    StandIn serato("Serato DJ Pro.exe", window("Serato DJ Pro", "anything", QRect(1600, 800, 500, 400)));
    EXPECT_EQ(os.traktor_window(), serato.id);
    EXPECT_EQ(os.visible_rect(serato.id), QRect(1600, 800, 320, 280)) << "clipped to the screen";
    djsoft::set_current(djsoft::REKORDBOX);
    EXPECT_EQ(os.traktor_window(), WindowId());

    traktor.reset();  // the window has gone
    QTest::qWait(200);
    EXPECT_EQ(os.window_rect(id), QRect());
    EXPECT_EQ(os.visible_rect(id), std::nullopt);
}

TEST_F(OsX11, PicturesOfTheScreenAndOfAnUncoveredWindow) {
    StandIn traktor("Traktor.exe", window("Traktor", "NINormalWindow", QRect(100, 100, 400, 300), "#3366cc"));
    const QImage shot = os.grab_screen(QRect(100, 100, 400, 300));
    ASSERT_EQ(shot.size(), QSize(400, 300));
    EXPECT_EQ(shot.format(), QImage::Format_RGB32);
    EXPECT_EQ(shot.pixel(200, 150) & 0xFFFFFF, 0x3366CCu);
    EXPECT_TRUE(os.grab_screen(QRect(5, 5, 0, 10)).isNull());
    // A rectangle that runs off the screen: the part off it is black, the rest is the screen.
    const QImage edge = os.grab_screen(QRect(1820, 980, 200, 200));
    ASSERT_EQ(edge.size(), QSize(200, 200));
    EXPECT_EQ(edge.pixel(150, 150) & 0xFFFFFF, 0u);

    const QImage own = os.grab_window(traktor.id, QRect(150, 150, 100, 100));
    ASSERT_EQ(own.size(), QSize(100, 100));
    EXPECT_EQ(own.pixel(50, 50) & 0xFFFFFF, 0x3366CCu);
    {
        StandIn cover("cover", window("cover", "cover", QRect(300, 200, 300, 300), "#cc3333"));
        EXPECT_EQ(os.grab_screen(QRect(350, 250, 10, 10)).pixel(5, 5) & 0xFFFFFF, 0xCC3333u);
        // Covered, the window is read from its own drawing, and the screen is left as it was.
        const QImage under = os.grab_window(traktor.id, QRect(150, 150, 300, 200));
        ASSERT_EQ(under.size(), QSize(300, 200));
        EXPECT_EQ(under.pixel(250, 150) & 0xFFFFFF, 0x3366CCu) << "under the cover";
        EXPECT_EQ(under.pixel(10, 10) & 0xFFFFFF, 0x3366CCu) << "beside it";
        EXPECT_FALSE(test::redirected(traktor.id)) << "nothing left set up";
        EXPECT_EQ(os.grab_screen(QRect(350, 250, 10, 10)).pixel(5, 5) & 0xFFFFFF, 0xCC3333u);
        {
            test::X11Cover whole(QRect(50, 50, 600, 500), 0x33CC66);  // nothing of the window on the screen
            const QImage hidden = os.grab_window(traktor.id, QRect(100, 100, 400, 300));
            ASSERT_EQ(hidden.size(), QSize(400, 300));
            EXPECT_EQ(hidden.pixel(0, 0) & 0xFFFFFF, 0x3366CCu);
            EXPECT_EQ(hidden.pixel(399, 299) & 0xFFFFFF, 0x3366CCu);
            EXPECT_EQ(os.grab_screen(QRect(200, 200, 1, 1)).pixel(0, 0) & 0xFFFFFF, 0x33CC66u);
        }
        // Pictures share memory with the server: a later one does not change an earlier one.
        os.prepare_capture();
        EXPECT_EQ(os.grab_screen(QRect(300, 200, 400, 300)).pixel(100, 100) & 0xFFFFFF, 0xCC3333u);
        EXPECT_EQ(shot.pixel(200, 150) & 0xFFFFFF, 0x3366CCu);
    }
    // The cover's process is gone, but the server takes its window away in its own time.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return (os.grab_screen(QRect(300, 250, 1, 1)).pixel(0, 0) & 0xFFFFFF) == 0x3366CCu; }, 5000));
    // A picture outlives the connection it came through.
    QImage kept;
    {
        X11SysUtil other;
        kept = other.grab_screen(QRect(100, 100, 400, 300));
    }
    EXPECT_EQ(kept.pixel(200, 150) & 0xFFFFFF, 0x3366CCu);
    EXPECT_TRUE(os.can_read_screen(false));
    EXPECT_EQ(os.ui_scale(traktor.id, 1.0), 1.0);  // no Xft.dpi: 96 dpi
}

// An X server of the test's own beside the test's display, started without some extensions, with
// a stand-in painted over the whole of its screen.
class OtherServer {
public:
    OtherServer(const QString& display, const QStringList& without) : display_(display) {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        EXPECT_FALSE(xvfb.isEmpty());
        QStringList args{display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("640x480x24"),
                         QStringLiteral("-nolisten"), QStringLiteral("tcp")};
        for (const QString& extension : without) args << QStringLiteral("-extension") << extension;
        server_.start(xvfb, args);
        EXPECT_TRUE(server_.waitForStarted(5000));
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + display.mid(1);
        EXPECT_TRUE(QTest::qWaitFor([&] { return QFile::exists(socket); }, 10000));
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("DISPLAY"), display);
        e.remove(QStringLiteral("QT_QPA_PLATFORM"));
        painter_.setProcessEnvironment(e);
        painter_.start(standin_exe(), window("Traktor", "NINormalWindow", QRect(0, 0, 640, 480), "#cc6633"));
        EXPECT_TRUE(painter_.waitForStarted(5000));
    }
    ~OtherServer() {
        painter_.kill();
        painter_.waitForFinished(3000);
        server_.kill();
        server_.waitForFinished(3000);
    }
    // A backend connected to this server for good; it must go before the server does.
    std::unique_ptr<X11SysUtil> backend() const {
        const QByteArray display = qgetenv("DISPLAY");
        qputenv("DISPLAY", display_.toLocal8Bit());
        auto os = std::make_unique<X11SysUtil>();
        (void)os->can_read_screen(false);  // connects
        qputenv("DISPLAY", display);
        return os;
    }
    // Waits for the stand-in's colour at `at`, read from the screen through `os`.
    static bool shows(X11SysUtil& os, QPoint at, QRgb rgb) {
        return QTest::qWaitFor([&] { return (os.grab_screen(QRect(at, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF) == rgb; }, 10000);
    }
    QString display() const { return display_; }

private:
    QString display_;
    QProcess server_, painter_;
};

// A server that shares no memory with the program (another machine, another IPC namespace, or
// one built without the extension, as here) still gives its pictures, the ordinary way, a covered
// window's own drawing among them.
TEST_F(OsX11, PicturesFromAServerWithoutSharedMemory) {
    {
        OtherServer other(QStringLiteral(":77"), {QStringLiteral("MIT-SHM")});
        const std::unique_ptr<X11SysUtil> there = other.backend();
        ASSERT_TRUE(OtherServer::shows(*there, QPoint(200, 175), 0xCC6633u));
        const QImage shot = there->grab_screen(QRect(100, 100, 200, 150));
        ASSERT_EQ(shot.size(), QSize(200, 150));
        EXPECT_EQ(shot.format(), QImage::Format_RGB32);
        EXPECT_EQ(shot.pixel(100, 75) & 0xFFFFFF, 0xCC6633u);

        const WindowId painted = test::topmost(other.display());
        ASSERT_TRUE(painted);
        test::X11Cover cover(QRect(200, 150, 100, 100), 0xCC3333, other.display());
        ASSERT_TRUE(OtherServer::shows(*there, QPoint(250, 200), 0xCC3333u));
        const QImage own = there->grab_window(painted, QRect(100, 100, 200, 150));
        ASSERT_EQ(own.size(), QSize(200, 150));
        EXPECT_EQ(own.pixel(150, 100) & 0xFFFFFF, 0xCC6633u) << "under the cover";
    }
    // This display's pictures still come the shared way.
    StandIn here("Traktor.exe", window("Traktor", "NINormalWindow", QRect(100, 100, 400, 300), "#3366cc"));
    EXPECT_EQ(os.grab_screen(QRect(100, 100, 400, 300)).pixel(200, 150) & 0xFFFFFF, 0x3366CCu);
}

// Without the Composite extension the server keeps no drawing of a covered window: there is no
// window picture then, and the screen picture serves.
TEST_F(OsX11, ACoveredWindowOnAServerWithoutCompositeGivesNoWindowPicture) {
    OtherServer other(QStringLiteral(":78"), {QStringLiteral("Composite")});
    const std::unique_ptr<X11SysUtil> there = other.backend();
    ASSERT_TRUE(OtherServer::shows(*there, QPoint(200, 175), 0xCC6633u));
    const WindowId painted = test::topmost(other.display());
    ASSERT_TRUE(painted);
    EXPECT_FALSE(there->grab_window(painted, QRect(100, 100, 200, 150)).isNull()) << "uncovered: read from the screen";
    test::X11Cover cover(QRect(200, 150, 100, 100), 0xCC3333, other.display());
    ASSERT_TRUE(OtherServer::shows(*there, QPoint(250, 200), 0xCC3333u));
    EXPECT_TRUE(there->grab_window(painted, QRect(100, 100, 200, 150)).isNull());
}

TEST_F(OsX11, AFramedWindowsContentIsWhatItDrawsItself) {
    StandIn traktor("Traktor.exe", window("Traktor", "NINormalWindow", QRect(100, 100, 800, 600), "#3366cc"));
    ASSERT_TRUE(traktor.id);
    EXPECT_EQ(os.content_rect(traktor.id), QRect(100, 100, 800, 600)) << "unframed: the whole window";
    {
        test::X11Frame frame(traktor.id, 1, 22);
        ASSERT_TRUE(frame);
        EXPECT_EQ(os.traktor_window(), traktor.id) << "found inside its frame";
        EXPECT_EQ(os.window_rect(traktor.id), QRect(99, 78, 802, 623));
        EXPECT_EQ(os.content_rect(traktor.id), QRect(100, 100, 800, 600));
        EXPECT_EQ(os.visible_rect(traktor.id), QRect(100, 100, 800, 600));
        QImage picture;
        // Moved into its frame, the window draws itself again.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            picture = os.grab_screen(*os.visible_rect(traktor.id));
            return (picture.pixel(0, 0) & 0xFFFFFF) == 0x3366CCu;
        }, 3000)) << "no frame in the picture";
        EXPECT_EQ(picture.pixel(799, 599) & 0xFFFFFF, 0x3366CCu);
    }
    // The drag out of the search window starts on its hint line, inside its frame.
    QWidget own;
    own.setGeometry(300, 300, 400, 200);
    own.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&own));
    {
        test::X11Frame frame(WindowId(own.winId()), 4, 22);
        ASSERT_TRUE(frame);
        EXPECT_EQ(os.drag_source(own), QPoint(500, 486));
    }
    // Partly off the screen: the part on it is the visible one.
    StandIn off("Traktor.exe", window("Traktor", "NINormalWindow", QRect(-300, 700, 800, 600), "#33cc66"));
    ASSERT_TRUE(off.id);
    test::X11Frame frame(off.id, 1, 22);
    EXPECT_EQ(os.content_rect(off.id), QRect(-300, 700, 800, 600));
    EXPECT_EQ(os.visible_rect(off.id), QRect(0, 700, 500, 380));
}

namespace {

// A window manager for one test, with a home of its own; it quits when it goes.
class Openbox {
public:
    // Starts it and waits until it has taken the screen; false when it did not.
    bool start() {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        EXPECT_FALSE(openbox.isEmpty()) << "openbox is installed by scripts/install-deps.sh";
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert(QStringLiteral("HOME"), home_.path());
        e.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.path() + QStringLiteral("/config"));
        e.insert(QStringLiteral("XDG_CACHE_HOME"), home_.path() + QStringLiteral("/cache"));
        process_.setProcessEnvironment(e);
        process_.start(openbox, {QStringLiteral("--sm-disable")});
        return process_.waitForStarted(5000) && QTest::qWaitFor([] { return test::window_manager_running(); }, 10000);
    }
    void quit() {
        if (process_.state() == QProcess::NotRunning) return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }
    ~Openbox() { quit(); }

private:
    QTemporaryDir home_;
    QProcess process_;
};

// The window the root window names as active (_NET_ACTIVE_WINDOW), read here directly.
WindowId root_active_window() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return {};
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, left = 0;
    unsigned char* data = nullptr;
    WindowId out;
    if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, "_NET_ACTIVE_WINDOW", False), 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &left, &data) == Success && data) {
        if (format == 32 && count == 1) out = WindowId(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    XCloseDisplay(d);
    return out;
}

}  // namespace

// Under a window manager that frames it, the covered window's content is still its own drawing.
TEST_F(OsX11, ACoveredFramedWindowIsReadFromItsOwnDrawing) {
    Openbox window_manager;
    ASSERT_TRUE(window_manager.start()) << "openbox did not take the screen";
    {
        StandIn traktor("Rekordbox.exe", window("rekordbox", "rekordbox", QRect(100, 100, 600, 400), "#3366cc"));
        ASSERT_TRUE(traktor.id);
        // Generous: on a busy two-core machine the manager frames and maps the window late.
        ASSERT_TRUE(QTest::qWaitFor([&] { return os.window_rect(traktor.id) != os.content_rect(traktor.id); }, 20000))
            << "framed";
        const QRect content = os.content_rect(traktor.id);
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return (os.grab_screen(QRect(content.center(), QSize(1, 1))).pixel(0, 0) & 0xFFFFFF) == 0x3366CCu;
        }, 20000));
        // Over its lower right part, and past its edges.
        const QPoint under = content.topLeft() + QPoint(400, 300);
        test::X11Cover cover(QRect(content.topLeft() + QPoint(300, 200), QSize(500, 500)), 0xCC3333);
        EXPECT_EQ(os.grab_screen(QRect(under, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF, 0xCC3333u);

        const QImage own = os.grab_window(traktor.id, content);
        ASSERT_EQ(own.size(), content.size());
        EXPECT_EQ(own.pixel(400, 300) & 0xFFFFFF, 0x3366CCu) << "under the cover";
        EXPECT_EQ(own.pixel(content.width() - 1, content.height() - 1) & 0xFFFFFF, 0x3366CCu);
        EXPECT_EQ(own.pixel(10, 10) & 0xFFFFFF, 0x3366CCu) << "beside it";
        EXPECT_FALSE(test::redirected(test::top_level(traktor.id))) << "nothing left set up";
        EXPECT_EQ(os.grab_screen(QRect(under, QSize(1, 1))).pixel(0, 0) & 0xFFFFFF, 0xCC3333u);
    }
}

// The active window a window manager names on the root stays there after it quits: from then on
// the window with the keyboard focus is the foreground, and bringing a window forward sets that
// focus itself, with nobody left to ask.
TEST_F(OsX11, TheForegroundAfterTheWindowManagerQuits) {
    Openbox window_manager;
    ASSERT_TRUE(window_manager.start()) << "openbox did not take the screen";
    StandIn traktor("Traktor.exe", window("TRAKTOR PRO 4", "NINormalWindow", QRect(100, 100, 400, 300)));
    StandIn other("other", window("other", "other", QRect(700, 100, 400, 300)));
    ASSERT_TRUE(traktor.id && other.id);
    os.set_foreground(traktor.id);
    ASSERT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor.id; }, 5000));
    EXPECT_TRUE(os.dj_in_front());

    window_manager.quit();
    ASSERT_FALSE(test::window_manager_running());
    ASSERT_EQ(root_active_window(), traktor.id) << "the manager's word is left behind";
    os.set_foreground(other.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == other.id; }, 5000));
    EXPECT_FALSE(os.dj_in_front());
    os.set_foreground(traktor.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor.id; }, 5000));
}

TEST_F(OsX11, ForegroundClickAndKeysReachTheStandIn) {
    StandIn traktor("Traktor.exe", window("TRAKTOR PRO 4", "NINormalWindow", QRect(100, 100, 600, 400)));
    os.set_foreground(traktor.id);
    EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor.id; }, 3000));
    EXPECT_TRUE(os.traktor_in_front());
    EXPECT_TRUE(os.dj_in_front());

    os.click(QPoint(150, 160));
    EXPECT_EQ(traktor.line("press "), "press 50 60");
    EXPECT_EQ(os.cursor_pos(), QPoint(150, 160));

    os.press_keys("a");
    os.press_keys("SHIFT+B");
    os.press_keys("7");
    EXPECT_EQ(traktor.line("key "), "key a");
    EXPECT_EQ(traktor.line("key "), "key B");
    EXPECT_EQ(traktor.line("key "), "key 7");
    EXPECT_THROW(os.press_keys("ctrl+f5"), std::invalid_argument);
    EXPECT_TRUE(api.wait_modifiers_up());
    EXPECT_FALSE(os.wait_modifiers_up(0));
    EXPECT_TRUE(os.has_permissions(false));

    QLineEdit own;
    own.setGeometry(800, 100, 200, 40);
    own.show();
    os.activate_widget(own);
    EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == WindowId(own.winId()); }, 3000));
    EXPECT_TRUE(os.is_own(os.foreground_window(), own));
    EXPECT_FALSE(os.is_own(WindowId(), own));
    EXPECT_FALSE(os.traktor_in_front());
    const QRect r = os.window_rect(WindowId(own.winId()));
    EXPECT_EQ(os.drag_source(own), QPoint(r.x() + r.width() / 2, r.y() + r.height() - 14));
}

TEST_F(OsX11, GlobalShortcutPressedThroughXTest) {
    QCoreApplication& app = *QCoreApplication::instance();
    int presses = 0;
    Hotkey search(app, os, [&] { ++presses; }, "ctrl+alt+k", 1);
    ASSERT_TRUE(search.register_());
    os.press_keys("ctrl+alt+k");
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 1; }, 3000));
    os.press_keys("ctrl+alt+k");
    EXPECT_TRUE(QTest::qWaitFor([&] { return presses == 2; }, 3000));
    os.press_keys("alt+k");  // another combination of the same key
    QTest::qWait(200);
    EXPECT_EQ(presses, 2);

    Hotkey second(app, os, [] {}, "ctrl+alt+k", 2);
    EXPECT_FALSE(second.register_());  // held under the other id

    // A combination another program holds is refused.
    StandIn other("other", QStringList{"--grab", "ctrl+alt+j"} + window("o", "o", QRect(0, 0, 50, 50)));
    EXPECT_EQ(other.line("grab "), "grab 1");
    EXPECT_FALSE(second.change("ctrl+alt+j"));
    EXPECT_FALSE(second.registered());

    search.unregister();
    os.press_keys("ctrl+alt+k");
    QTest::qWait(200);
    EXPECT_EQ(presses, 2);
    EXPECT_TRUE(second.register_());  // free again
    second.unregister();
}

TEST_F(OsX11, PasteTypesTheTextAndKeepsTheClipboard) {
    QLineEdit field;
    field.setGeometry(200, 200, 300, 40);
    field.show();
    os.activate_widget(field);
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == &field; }, 3000));

    QClipboard* cb = QGuiApplication::clipboard();
    const QString name = QStringLiteral("שיר אחד - Artist");
    auto paste = [&] {
        std::atomic<bool> done{false}, ok{false};
        std::thread worker([&] { ok = os.paste_text(name), done = true; });  // as the deck loader does
        EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 5000));
        worker.join();
        return ok.load();
    };

    os.set_clipboard_text("abc");
    EXPECT_EQ(os.get_clipboard_text(), "abc");
    EXPECT_TRUE(paste());
    EXPECT_EQ(field.text(), name);
    EXPECT_EQ(cb->text(), "abc");

    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(qRgb(10, 200, 30));
    cb->setImage(picture);
    field.clear();
    EXPECT_TRUE(paste());
    EXPECT_EQ(field.text(), name);
    EXPECT_EQ(cb->image().pixel(3, 3) & 0xFFFFFF, 0x0AC81Eu);

    cb->clear();
    EXPECT_EQ(os.get_clipboard_text(), std::nullopt);
    EXPECT_TRUE(paste());
    EXPECT_TRUE(os.clipboard_content()->empty());
}

TEST_F(OsX11, FileDragDroppedOnTheStandIn) {
    StandIn traktor("Traktor.exe", window("TRAKTOR PRO 4", "NINormalWindow", QRect(100, 100, 600, 400)));
    QTemporaryDir dir;
    const QString song = dir.path() + "/song one.mp3";
    QFile(song).open(QIODevice::WriteOnly);

    QWidget source;
    source.setGeometry(1200, 100, 300, 200);
    source.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&source));
    const QPoint start = os.drag_source(source), target(400, 300);

    std::atomic<bool> pressed{false}, dragging{false};
    std::thread hand([&] {  // the deck loader's mouse thread
        os.move_mouse(start);
        os.left_down();
        pressed = true;
        // On a busy machine the drag may start well after the press: the hand moves only once
        // it has.
        for (int i = 0; i < 500 && !dragging.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        for (int i = 1; i <= 20; ++i) {
            os.move_mouse(start + (target - start) * i / 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        os.left_up();
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return pressed.load(); }, 3000));
    // On X11 the drop target reads the data after exec returns, so the drag lives on the heap,
    // here until the source window goes.
    auto* drag = new QDrag(&source);
    auto* data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(song)});
    drag->setMimeData(data);
    dragging = true;
    EXPECT_EQ(drag->exec(Qt::CopyAction), Qt::CopyAction);
    hand.join();
    EXPECT_EQ(traktor.line("drop ", 5000), "drop 400 300 window copy " + song);
}

}  // namespace
