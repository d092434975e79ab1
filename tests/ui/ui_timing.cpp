// Times what the DJ feels of the search window with a generated 100,000-song library (half Hebrew,
// every second song new): the shortcut to the first paint of the window, a keystroke to the filled
// table, and the new-songs view with 50,000 rows. Prints the figures (median of several runs);
// it asserts nothing and runs only by hand: ui_timing [runs].
#include "popup_fixture.h"
#include "os/sysutil.h"
#include "support/fake_sysutil.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <random>

using namespace quarlo;
using namespace quarlo::test;

namespace {


double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 7;
    install_sysutil(std::make_unique<FakeSysUtil>());

    const char* const words[] = {"אהבה", "שלום", "לילה", "חלום", "קיץ", "ים", "summer", "night", "love",
                                 "dance", "remix", "dream", "fire", "אור", "לב", "city"};
    const char* const keys[] = {"Am", "Em", "C", "G", "Dm", "F", "Bm", "D", ""};
    std::mt19937 rng(7);
    const double now = double(QDateTime::currentSecsSinceEpoch());
    std::vector<IndexSong> songs;
    songs.reserve(100'000);
    for (int i = 0; i < 100'000; ++i) {
        IndexSong s;
        s.path = QStringLiteral("C:\\Music\\%1.mp3").arg(i);
        s.title = QString::fromUtf8(words[rng() % std::size(words)]) + QLatin1Char(' ') +
                  QString::fromUtf8(words[rng() % std::size(words)]);
        s.artist = QString::fromUtf8(words[rng() % std::size(words)]);
        s.bpm = 80.0 + double(rng() % 900) / 10.0;
        s.key = QString::fromUtf8(keys[rng() % std::size(keys)]);
        s.added = (i % 2 == 0) ? now - double(rng() % (29 * 86400)) : now - 400.0 * 86400;
        songs.push_back(std::move(s));
    }
    PopupWorld world;
    QElapsedTimer t;
    t.start();
    world.set_songs(songs);
    std::printf("library of %zu songs built in %lld ms\n", world.library->tracks()->size(), (long long)t.elapsed());
    SearchPopup& p = world.make_popup();
    world.searcher->warm();

    PaintWatch watch;
    p.table->viewport()->installEventFilter(&watch);
    std::vector<double> open_ms, key_ms, search_ms, new_ms;
    for (int i = 0; i < runs; ++i) {
        // The shortcut to the first paint.
        watch.painted = false;
        t.restart();
        p.toggle();
        while (!watch.painted && t.elapsed() < 5000) QCoreApplication::processEvents();
        open_ms.push_back(double(t.nsecsElapsed()) / 1e6);

        // One keystroke to the filled table (the 35 ms pause of typing included).
        QTest::qWait(50);
        const char* const query[] = {"sum", "קיץ", "lov"};
        p.edit->setText(QString::fromUtf8(query[i % 3]).left(2));
        QTest::qWait(60);
        t.restart();
        QTest::keyClick(p.edit, Qt::Key_M);
        const QString typed = p.edit->text();
        while (p.timer->isActive() && t.elapsed() < 5000) QCoreApplication::processEvents();
        key_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        t.restart();
        p.run_search();
        search_ms.push_back(double(t.nsecsElapsed()) / 1e6);

        // The new-songs view with 50,000 rows.
        t.restart();
        p.show_new();
        new_ms.push_back(double(t.nsecsElapsed()) / 1e6);
        std::printf("run %d: open %.1f ms, key to table %.1f ms, search run %.1f ms, new songs %.1f ms (%zu rows)\n",
                    i + 1, open_ms.back(), key_ms.back(), search_ms.back(), new_ms.back(), p.results.size());
        p.hide_popup(false);
        QCoreApplication::processEvents();
    }
    std::printf("median: open to first paint %.1f ms; keystroke to filled table %.1f ms (35 ms pause + %.1f ms); "
                "search run alone %.1f ms; new-songs view %.1f ms\n",
                median(open_ms), median(key_ms), median(key_ms) - 35.0, median(search_ms), median(new_ms));
    return 0;
}
