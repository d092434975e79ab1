// Patches a Traktor collection, or changes the Hebrew tags of a folder of songs, until it is
// killed; the kill tests stop it at a named point (or at any moment) and check what is left.
//
//   collection_crasher <home> <drive C root> patch <collection> <every> [<phase>]
//       queues names for every <every>-th song, "A" names and "B" names by turns, and patches, for ever
//   collection_crasher <home> <drive C root> patch-once <collection> <every> <A|B>
//   collection_crasher <home> <drive C root> library <music folder> [<phase> <file suffix>]
//       checks and changes the folder's MP3 songs towards Traktor, once
//   collection_crasher <home> <drive C root> recover
//
// With a phase, the program stops at the first time it gets there, says "at <phase>" and waits.
#include "core/folders.h"
#include "core/leftovers.h"
#include "hebrew/guarded_write.h"
#include "hebrew/library_run.h"
#include "hebrew/nml_patch.h"
#include "hebrew/phase.h"
#include "hebrew/store.h"
#include "library/collection_choice.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"

#include <QDir>
#include <cstdio>
#include <memory>
#include <unistd.h>

namespace {

QString g_phase, g_suffix;

void on_phase(const char* phase, const QString& path) {
    if (QString::fromLatin1(phase) != g_phase || !path.endsWith(g_suffix)) return;
    std::printf("at %s\n", phase);
    std::fflush(stdout);
    for (;;) pause();
}

// The names of song i in round "A" or "B": what the kill test expects to find.
void queue_round(const QString& root, int every, const QString& round) {
    using namespace quarlo::hebtag;
    QueueMap q;
    for (int i = 0; i < 20000; i += every) {
        const QString path = root + QStringLiteral("Music/song %1.mp3").arg(i);
        q.insert_or_assign(_key(path), {path, QStringLiteral("%1 שם %2").arg(round).arg(i), round + QStringLiteral(" זמר"),
                                        round + QStringLiteral(" אלבום")});
    }
    std::lock_guard hold(_lock);
    _save_queue(q);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) return 2;
    const QString home = QString::fromLocal8Bit(argv[1]);
    const QString root = QString::fromLocal8Bit(argv[2]);
    const QByteArray mode = argv[3];
    auto os = std::make_unique<quarlo::test::FakeSysUtil>();
    os->fake_drives.add_drive_at(QStringLiteral("C:"), root);
    os->fake_drives.set_documents(home + QStringLiteral("/Documents"));
    quarlo::install_sysutil(std::move(os));
    // After the OS layer, which brings its own folders.
    quarlo::folders::install({[home] { return home; }, [home] { return home + QStringLiteral("/local"); },
                              [home] { return home + QStringLiteral("/roaming"); }});
    auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };

    if (mode == "recover") {
        // What the program's start does before any write.
        quarlo::leftovers::clean(quarlo::leftovers::own());
        std::printf("put back %d\n", quarlo::hebtag::recover());
        quarlo::hebtag::prune_collection_backups();
        quarlo::hebtag::remove_collection_leftovers(quarlo::library::_collections());
        return 0;
    }
    if (mode == "patch-once") {
        queue_round(root, arg(5).toInt(), arg(6));
        std::printf("patched %d\n", quarlo::hebtag::apply_to_traktor(arg(4)));
        return 0;
    }
    if (mode == "patch") {
        if (argc > 6) {
            g_phase = arg(6);
            quarlo::hebtag::_set_phase_hook(on_phase);
        }
        for (int r = 0;; ++r) {
            queue_round(root, arg(5).toInt(), r % 2 ? QStringLiteral("B") : QStringLiteral("A"));
            quarlo::hebtag::apply_to_traktor(arg(4));
        }
    }
    if (mode == "library") {
        if (argc > 6) {
            g_phase = arg(5);
            g_suffix = arg(6);
            quarlo::hebtag::_set_phase_hook(on_phase);
        }
        const QDir music(arg(4));
        QStringList paths;
        for (const QString& s : music.entryList({QStringLiteral("*.mp3")}, QDir::Files, QDir::Name)) paths << music.filePath(s);
        const auto plan = quarlo::hebtag::plan_library(paths, QStringLiteral("traktor"));
        const auto [done, backup] = quarlo::hebtag::apply_library(plan, QStringLiteral("traktor"));
        std::printf("done %d\n", int(done.size()));
        return 0;
    }
    return 2;
}
