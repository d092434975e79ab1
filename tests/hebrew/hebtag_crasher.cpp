// Reverses and restores the songs of a folder over and over until it is killed; the crash test
// kills it at a named point of a tag write (or at any moment) and then runs it once more to
// recover, as the next start of the program would.
//
//   hebtag_crasher <home> <music folder> loop [<phase> [<file suffix>]]
//   hebtag_crasher <home> <music folder> recover [<phase> [<file suffix>]]
//
// With a phase, the program stops at that point of the first write of a matching file, says
// "at <phase> <file>" and waits to be killed. For the phase "put back" it first damages the
// sound of that file right after its tags are written, so that the write has to put it back.
#include "core/folders.h"
#include "hebrew/guarded_write.h"
#include "hebrew/phase.h"
#include "hebrew/songs.h"

#include <QDir>
#include <QFile>
#include <cstdio>
#include <unistd.h>

namespace {

QString g_phase, g_suffix;

void damage(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return;
    const qint64 at = f.size() / 2;  // inside the audio of every file of the test
    f.seek(at);
    const QByteArray b = f.read(1);
    f.seek(at);
    f.write(QByteArray(1, char(b.isEmpty() ? 1 : b[0] ^ 0x5A)));
}

void on_phase(const char* phase, const QString& path) {
    if (!path.endsWith(g_suffix)) return;
    const QString name = QString::fromLatin1(phase);
    if (g_phase == QLatin1String("put back") && name == QLatin1String("tags written")) damage(path);
    if (name != g_phase) return;
    std::printf("at %s %s\n", phase, path.toUtf8().constData());
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const QString home = QString::fromLocal8Bit(argv[1]);
    const QString music = QString::fromLocal8Bit(argv[2]);
    const QByteArray mode = argv[3];
    quarlo::folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                              [home] { return home + QStringLiteral("/roaming"); }});
    if (argc > 4) {
        g_phase = QString::fromLocal8Bit(argv[4]);
        g_suffix = argc > 5 ? QString::fromLocal8Bit(argv[5]) : QString();
        quarlo::hebtag::_set_phase_hook(on_phase);
    }
    if (mode == "recover") {
        std::printf("put back %d\n", quarlo::hebtag::recover());
        return 0;
    }
    const QStringList songs = QDir(music).entryList(
        {QStringLiteral("*.mp3"), QStringLiteral("*.wav"), QStringLiteral("*.flac"), QStringLiteral("*.m4a")}, QDir::Files, QDir::Name);
    for (;;) {
        for (const QString& s : songs) {
            const QString path = QDir(music).filePath(s);
            quarlo::hebtag::invert_file(path, true);
            quarlo::hebtag::restore_file(path, true);
        }
    }
}
