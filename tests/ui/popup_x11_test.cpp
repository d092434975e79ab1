// The search window on a real X server (run under xvfb-run) over a stand-in DJ program: the
// shortcut opens it in front with the keyboard in the search box, real key presses search the
// library's snapshot, and Esc gives the DJ program the foreground back.
#include "os/sysutil.h"
#include "os/x11/x11_sysutil.h"
#include "popup_fixture.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace quarlo::test {
namespace {

// A stand-in DJ program's window, run through a link that names its process like Traktor's.
class StandInTraktor {
public:
    StandInTraktor() {
        const QString link = dir_.path() + QStringLiteral("/Traktor.exe");
        QFile::link(QStringLiteral(QUARLO_DJ_STANDIN_EXE), link);
        proc_.start(link, {"--win-title", "Traktor", "--wm-class", "NINormalWindow", "--rect", "0,0,1600,900"});
        QString out;
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 10000 && !out.contains(QLatin1Char('\n'))) {
            out += QString::fromUtf8(proc_.readAllStandardOutput());
            QTest::qWait(10);
        }
        if (out.startsWith(QStringLiteral("ready "))) id = WindowId(out.mid(6).trimmed().toULongLong());
    }
    ~StandInTraktor() {
        proc_.kill();
        proc_.waitForFinished();
    }
    WindowId id;

private:
    QTemporaryDir dir_;
    QProcess proc_;
};

TEST(SearchWindowX11, ShortcutOpensOverTheDjSoftwareWithTheKeyboardInTheBox) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    PopupWorld world;  // its folders live in the fake layer's temporary home
    world.set_songs({{QStringLiteral("C:\\Music\\a.mp3"), "Summer Nights", "DJ Alpha", 128, "Am"},
                     {QStringLiteral("C:\\Music\\b.mp3"), "Summer Love", "Beta", 124, "Em"},
                     {QStringLiteral("C:\\Music\\c.mp3"), "Winter Song", "Gamma", 90, "Bm"}});
    auto previous = install_sysutil(std::make_unique<X11SysUtil>());
    SysUtil& os = sysutil();
    {
        StandInTraktor traktor;
        ASSERT_TRUE(traktor.id);
        os.set_foreground(traktor.id);
        ASSERT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor.id; }, 3000));

        SearchPopup& p = world.make_popup();
        p.toggle();
        ASSERT_TRUE(p.isVisible());
        EXPECT_EQ(p.prev_fg, traktor.id);
        EXPECT_TRUE(QTest::qWaitFor([&] { return os.is_own(os.foreground_window(), p); }, 3000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == p.edit; }, 3000));

        for (const char* key : {"s", "u", "m"}) os.press_keys(QString::fromLatin1(key));
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.results.size() == 2; }, 3000));
        EXPECT_EQ(p.edit->text(), "sum");
        EXPECT_EQ(p.table->currentIndex().row(), 0);

        os.press_keys(QStringLiteral("escape"));
        EXPECT_TRUE(QTest::qWaitFor([&] { return !p.isVisible(); }, 3000));
        EXPECT_TRUE(QTest::qWaitFor([&] { return os.foreground_window() == traktor.id; }, 3000));

        // Closed and opened again at once: the new window stays and takes the keys.
        p.toggle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::focusWidget() == p.edit; }, 3000))
            << "visible " << p.isVisible() << ", active " << p.isActiveWindow() << ", X focus on it "
            << os.is_own(os.foreground_window(), p);
        QTest::qWait(400);
        EXPECT_TRUE(p.isVisible()) << "the earlier window's deactivation hid the new one";
        for (const char* key : {"w", "i"}) os.press_keys(QString::fromLatin1(key));
        EXPECT_TRUE(QTest::qWaitFor([&] { return p.edit->text() == QStringLiteral("wi"); }, 3000)) << p.edit->text().toStdString();
        p.hide_popup(true);
        world.popup.reset();
    }
    install_sysutil(std::move(previous));
}

TEST(SearchWindowX11, DeleteGoesToTheDesktopTrashAndTheLibraryForgetsTheSong) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) GTEST_SKIP() << "needs an X server";
    PopupWorld world;
    QTemporaryDir data;  // the trash of a temporary data home, on the same drive as the song
    const QByteArray old_data = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", data.path().toUtf8());
    const QString path = world.dir.filePath(QStringLiteral("Gone Song.mp3"));
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("ID3");
    }
    world.set_songs({{path, "Gone Song", "Artist"}, {QStringLiteral("C:\\Music\\b.mp3"), "Gone Away", "Other"}});
    auto previous = install_sysutil(std::make_unique<X11SysUtil>());
    {
        SearchPopup& p = world.make_popup();
        p._delete_ok = true;
        p.edit->setText(QStringLiteral("gone"));
        p.run_search();
        ASSERT_EQ(p.results.size(), 2u);
        p.delete_tracks(p.results);
        EXPECT_FALSE(QFileInfo::exists(path));
        EXPECT_TRUE(QFileInfo::exists(data.filePath(QStringLiteral("Trash/files/Gone Song.mp3"))));
        QFile info(data.filePath(QStringLiteral("Trash/info/Gone Song.mp3.trashinfo")));
        ASSERT_TRUE(info.open(QIODevice::ReadOnly));
        EXPECT_TRUE(info.readAll().startsWith("[Trash Info]"));
        EXPECT_EQ(world.library->by_path(path), nullptr);
        ASSERT_EQ(p.results.size(), 1u);  // the other row was no file of this computer
        EXPECT_EQ(p.results[0]->title, "Gone Away");
        world.popup.reset();
    }
    install_sysutil(std::move(previous));
    if (old_data.isNull()) qunsetenv("XDG_DATA_HOME");
    else qputenv("XDG_DATA_HOME", old_data);
}

}  // namespace
}  // namespace quarlo::test
