// A picture of the duplicates window with every kind of group, for a person to look at, written
// as a PNG file into the folder given as the first argument. Not a test: it asserts nothing and
// runs only by hand.
#include "duplicates/dup_dialog.h"
#include "library/library.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"

#include <QApplication>
#include <QDir>
#include <QPushButton>
#include <QTest>
#include <cstdio>

using namespace quarlo;
using namespace quarlo::duplicates;

int main(int argc, char** argv) {
    // The platform is picked while QApplication is built, so this has to come first. A value
    // already set in the environment wins, which lets the window appear on a real screen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("dup_shots");
    QDir().mkpath(out);
    // Installed before the library and the window exist, so that neither starts out with the real
    // system behind it.
    install_sysutil(std::make_unique<test::FakeSysUtil>());
    Library library;
    library.db_path = out + QStringLiteral("/index.db");
    DuplicatesDialog dlg(library);
    dlg.show();
    while (!dlg.stop_btn->isHidden()) QTest::qWait(20);
    // A copy in the DJ program also gets a playlist, so its row has one to show.
    const auto copy = [](const char* path, std::int64_t size, const char* fmt, bool move, bool in_dj = false) {
        auto c = std::make_shared<Copy>(Copy{.path = QString::fromUtf8(path), .size = size, .in_dj = in_dj,
                                             .fmt = QString::fromLatin1(fmt), .move = move});
        if (in_dj) c->playlists = QStringList{QStringLiteral("Peak Time")};
        return c;
    };
    const CopyPtr keep = copy("/home/dj/Music/House/Omer Adam - שיר של יום.mp3", 8412345, "MP3 320", false, true);
    // The groups go straight to the window, so the paths need not exist. Two copies start marked,
    // 2 × 8,412,345 = 16,824,690 bytes.
    dlg._on_found(std::vector<GroupPtr>{
        std::make_shared<Group>(Group{"exact", "Omer Adam - שיר של יום",
                                      {keep, copy("/home/dj/Downloads/Omer Adam - שיר של יום (1).mp3", 8412345, "MP3 320", true),
                                       copy("/media/dj/USB/Sets/Omer Adam - שיר של יום.mp3", 8412345, "MP3 320", true)}}),
        std::make_shared<Group>(Group{"suspect", "Lost Frequencies - Reality",
                                      {copy("/home/dj/Music/Reality.wav", 52345678, "WAV", false),
                                       copy("/home/dj/Music/Reality.mp3", 9234567, "MP3 256", false)}}),
        std::make_shared<Group>(Group{"kept", "Avicii - Levels",
                                      {copy("/home/dj/Music/Levels.mp3", 7345678, "MP3 320", false, true),
                                       copy("/home/dj/Music/Old/Levels.mp3", 7345678, "MP3 320", false, true)}}),
    });
    // Gives the event loop time to lay out and paint the filled tree before the picture is taken.
    QTest::qWait(100);
    const QString path = out + QStringLiteral("/duplicates.png");
    dlg.grab().save(path);
    std::printf("%s\n", qUtf8Printable(path));
    return 0;
}
