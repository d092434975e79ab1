// A stand-in DJ program for the tests that drive a real X server: one window with the title and
// class a test asks for, painted in one colour or as a Traktor-like window, that reports on
// standard output what reaches it. Run it through a link named like a DJ program's executable
// ("Traktor.exe") to give its process that name.
//
//   --win-title T --wm-class C --rect x,y,w,h --color #rrggbb   the window (Qt itself takes
//                    "--title" and "--geometry", hence the longer names)
//   --layout normal|small|mixed   draws Traktor's window with its decks in that layout
//   --layout rekordbox|rekordbox-export|serato|serato-off|virtualdj|virtualdj-paused|virtualdj-small|
//            virtualdj-empty
//                    draws that program's window instead (see dj_drawing.h)
//   --prep closed    the other programs' preparation list (Tag List, Prepare, Automix) is closed
//   --song T|A|P     (Rekordbox, repeated) a song of Rekordbox's collection: title, artist, path.
//                    The main list then follows Rekordbox's keys: Ctrl+F focuses the search box and
//                    selects its text, typing or Ctrl+V (the clipboard's text) replaces or extends
//                    it and filters the list by every word, Backspace deletes, a click selects a
//                    row, and Alt+L ("Add selected tracks to Tag List") prints "taglist <path>".
//   --serato-home H  (Serato) keeps Serato's files under H/Music/_Serato_: a song dropped on a
//                    deck is written into the live session file as Serato writes it, with the
//                    path on drive C: (H) and the deck numbered 1 or 2
//   --playing D      deck D takes a drop but does not load it (Serato refuses a playing deck
//                    without telling the drag): nothing is written for it
//   --scale S        the display scale the drawing is made for (1.0, 1.25)
//   --cover D        paints deck D (A to D) over with the panel colour; it takes no drop
//   --maximized      shows the window maximised (a window manager then gives it the work area)
//   --shots DIR      saves a picture of the whole screen at each drop into DIR, the drop point
//                    marked, as "<n>-<area>.png"
//   --variant N      draws the window with the look of seed N: other fonts, text sizes, colours
//                    and a few labels more, within what the program's layout allows (0: the plain
//                    look the screen-look tests use)
//   --grab KEYS      takes a global shortcut through the X11 layer and reports "grab 1" or "grab 0"
//   --map FILE       keeps FILE mapped in memory, as Wine keeps a Windows program's file
//   --headless       no window (with --map)
//
// Output lines: "ready <window id>", "area <name> <x> <y> <w> <h>" (with --layout: where files can
// be dropped, A to D and prep, in screen coordinates), "press <x> <y>", "key <text>" and, for each
// dropped file, "drop <x> <y> <area|none> <copy|ignore> <path>" (screen coordinates); as Rekordbox
// "search <text> -> <n>" after each change of the search and "taglist <path>"; as Serato
// "session <deck> <path>" after each record written. Like the real
// program, the Traktor window refuses a drop outside its areas; the plain window takes it anywhere
// (area "window").
#include "os/x11/x11_sysutil.h"
#include "support/dj_collections.h"
#include "support/dj_drawing.h"
#include "support/drawing_kit.h"
#include "support/traktor_drawing.h"

#include <QApplication>
#include <QClipboard>
#include <QCommandLineParser>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <vector>

namespace {

void say(const QString& line) {
    std::fputs((line + QLatin1Char('\n')).toUtf8().constData(), stdout);
    std::fflush(stdout);
}

struct RekordboxSong {
    QString title, artist, path;
};

// Rekordbox's main list with its search box: the collection, filtered by every word of the search
// (in title or artist, any case), as Rekordbox's search does.
class RekordboxBrowser {
public:
    explicit RekordboxBrowser(std::vector<RekordboxSong> songs) : all_(std::move(songs)) {
        filter();
        shown_.selected = 0;
    }
    const quarlo::test::RekordboxList& shown() const { return shown_; }

    // True when the key was one of Rekordbox's (the window is then painted again).
    bool key(const QKeyEvent& e) {
        const auto mods = e.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
        if (mods == Qt::ControlModifier && e.key() == Qt::Key_F) {
            focused_ = replace_ = true;
            return true;
        }
        if (mods == Qt::AltModifier && e.key() == Qt::Key_L) {
            if (shown_.selected && *shown_.selected < int(rows_.size()))
                say(QStringLiteral("taglist ") + rows_[size_t(*shown_.selected)].path);
            else
                say(QStringLiteral("taglist none"));
            return true;
        }
        if (!focused_) return false;
        if (mods == Qt::ControlModifier && e.key() == Qt::Key_V) {
            type(QGuiApplication::clipboard()->text());
            return true;
        }
        if (e.key() == Qt::Key_Backspace) {
            if (replace_) shown_.search.clear();
            else shown_.search.chop(1);
            replace_ = false;
            filter();
            return true;
        }
        if (!(mods & (Qt::ControlModifier | Qt::AltModifier)) && !e.text().isEmpty() && e.text()[0].isPrint()) {
            type(e.text());
            return true;
        }
        return false;
    }
    // A click on row `row` (none: elsewhere) takes the focus from the search box.
    void click(std::optional<int> row) {
        focused_ = false;
        if (row && *row < int(rows_.size())) shown_.selected = row;
    }

private:
    void type(const QString& text) {
        shown_.search = replace_ ? text : shown_.search + text;
        replace_ = false;
        filter();
    }
    void filter() {
        const QStringList words = shown_.search.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        rows_.clear();
        shown_.songs.clear();
        for (const RekordboxSong& s : all_) {
            const QString hay = s.title + QLatin1Char(' ') + s.artist;
            if (std::all_of(words.begin(), words.end(), [&](const QString& w) { return hay.contains(w, Qt::CaseInsensitive); })) {
                rows_.push_back(s);
                shown_.songs.emplace_back(s.title, s.artist);
            }
        }
        shown_.selected.reset();
        say(QStringLiteral("search %1 -> %2").arg(shown_.search).arg(rows_.size()));
    }

    std::vector<RekordboxSong> all_, rows_;
    quarlo::test::RekordboxList shown_;
    bool focused_ = false, replace_ = false;
};

// Serato's files in a "_Serato_" folder: its (empty) song database, so the folder counts as
// Serato's, and the session file that gets an entry whenever a deck loads a song.
class SeratoFiles {
public:
    explicit SeratoFiles(QString home) : home_(QDir::cleanPath(home)), dir_{home_ + QStringLiteral("/Music/_Serato_")} {
        if (!QFile::exists(dir_.dir + QStringLiteral("/database V2"))) dir_.database({});
        write();
    }
    void loaded(int deck, const QString& path) {
        quarlo::test::djfiles::SessionEntry e;
        e.path = windows_path(path);
        e.start = std::uint64_t(QDateTime::currentSecsSinceEpoch());
        e.deck = std::uint64_t(deck);
        e.played = std::nullopt;
        entries_.push_back(std::move(e));
        write();
        say(QStringLiteral("session %1 %2").arg(deck).arg(path));
    }

private:
    // Serato writes the song's full Windows path; drive C: is the home folder here.
    QString windows_path(const QString& path) const {
        const QString clean = QDir::cleanPath(path);
        if (!clean.startsWith(home_ + QLatin1Char('/'))) return path;
        return QStringLiteral("C:\\") + clean.mid(home_.size() + 1).replace(QLatin1Char('/'), QLatin1Char('\\'));
    }
    // Whole or not at all, so a reader never sees half a file.
    void write() const {
        const QString path = dir_.dir + QStringLiteral("/History/Sessions/1.session");
        QDir().mkpath(QFileInfo(path).path());
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(quarlo::test::djfiles::serato_session(entries_)) < 0 || !f.commit())
            say(QStringLiteral("session not written: ") + f.errorString());
    }

    QString home_;
    quarlo::test::djfiles::SeratoFolder dir_;
    std::vector<quarlo::test::djfiles::SessionEntry> entries_;
};

class StandIn : public QWidget {
public:
    StandIn(QColor color, std::optional<quarlo::test::TraktorLayout> layout, std::optional<quarlo::test::OtherLayout> other,
            bool prep_open, double scale, QString covered)
        : color_(color), layout_(layout), other_(other), prep_open_(prep_open), scale_(scale), covered_(std::move(covered)) {
        setAcceptDrops(true);
    }
    std::unique_ptr<RekordboxBrowser> rekordbox;
    std::unique_ptr<SeratoFiles> serato;
    QString playing;  // the deck that takes a drop without loading it
    QString shots;    // where the pictures of the drops go; none when empty

    // The drop areas in window pixels; the whole window without a layout.
    std::vector<quarlo::test::TraktorArea> areas() const {
        if (!layout_ && !other_) return {{QStringLiteral("window"), rect()}};
        std::vector<quarlo::test::TraktorArea> out;
        for (auto& a : layout_ ? quarlo::test::traktor_areas(*layout_, size(), scale_)
                               : quarlo::test::other_areas(*other_, size(), scale_, prep_open_))
            if (a.name != covered_) out.push_back(std::move(a));
        return out;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (layout_) {
            quarlo::test::paint_traktor(p, *layout_, scale_);
            // A covered deck is painted over with the panel colour, like a deck the user hid.
            for (const auto& a : quarlo::test::traktor_areas(*layout_, size(), scale_))
                if (a.name == covered_) p.fillRect(a.rect, quarlo::test::kit::variant().grey(19));
        } else if (other_)
            quarlo::test::paint_other(p, *other_, scale_, prep_open_, rekordbox ? &rekordbox->shown() : nullptr);
        else
            p.fillRect(rect(), color_);
    }
    void mousePressEvent(QMouseEvent* e) override {
        const QPoint at = e->position().toPoint();
        say(QStringLiteral("press %1 %2").arg(at.x()).arg(at.y()));
        if (rekordbox && other_) {
            rekordbox->click(quarlo::test::rekordbox_row_at(*other_, size(), scale_, prep_open_, at));
            update();
        }
    }
    void keyPressEvent(QKeyEvent* e) override {
        if (rekordbox && rekordbox->key(*e)) {
            update();
            return;
        }
        if (!e->text().isEmpty()) say(QStringLiteral("key ") + e->text());
    }
    void dragEnterEvent(QDragEnterEvent* e) override {
        if (e->mimeData()->hasUrls()) e->acceptProposedAction();
    }
    void dragMoveEvent(QDragMoveEvent* e) override { e->acceptProposedAction(); }
    void dropEvent(QDropEvent* e) override {
        const QPoint at = e->position().toPoint();
        QString area = QStringLiteral("none");
        for (const auto& a : areas())
            if (a.rect.contains(at)) {
                area = a.name;
                break;
            }
        const bool taken = area != QLatin1String("none");
        const QPoint screen = mapToGlobal(at);
        if (!shots.isEmpty()) save_shot(screen, area);
        for (const QUrl& u : e->mimeData()->urls())
            say(QStringLiteral("drop %1 %2 %3 %4 %5").arg(screen.x()).arg(screen.y()).arg(area, taken ? QStringLiteral("copy") : QStringLiteral("ignore"), u.toLocalFile()));
        if (taken) {
            if (serato && (area == QLatin1String("A") || area == QLatin1String("B")) && area != playing)
                for (const QUrl& u : e->mimeData()->urls()) serato->loaded(area == QLatin1String("A") ? 1 : 2, u.toLocalFile());
            e->setDropAction(Qt::CopyAction);
            e->accept();
        } else {
            e->ignore();
        }
    }

private:
    void save_shot(QPoint at, const QString& area) {
        QScreen* on = this->screen();
        if (!on) return;
        QImage img = on->grabWindow(0).toImage();
        QPainter p(&img);
        p.setPen(QPen(QColor(255, 0, 255), 3));
        p.drawLine(at - QPoint(20, 0), at + QPoint(20, 0));
        p.drawLine(at - QPoint(0, 20), at + QPoint(0, 20));
        p.drawEllipse(at, 12, 12);
        p.end();
        QDir().mkpath(shots);
        img.save(QStringLiteral("%1/%2-%3.png").arg(shots).arg(++shot_count_).arg(area));
    }

    int shot_count_ = 0;
    QColor color_;
    std::optional<quarlo::test::TraktorLayout> layout_;
    std::optional<quarlo::test::OtherLayout> other_;
    bool prep_open_;
    double scale_;
    QString covered_;
};

}  // namespace

int main(int argc, char** argv) {
    const bool headless = [&] {
        for (int i = 1; i < argc; ++i)
            if (QByteArray(argv[i]) == "--headless") return true;
        return false;
    }();
    // The drawing itself follows --scale; Qt must not scale it again from the X server's dpi.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    std::unique_ptr<QCoreApplication> app(headless ? new QCoreApplication(argc, argv) : new QApplication(argc, argv));

    QCommandLineParser args;
    args.addOptions({{"win-title", "", "text"}, {"wm-class", "", "name"}, {"rect", "", "x,y,w,h"},
                     {"color", "", "colour"}, {"grab", "", "shortcut"}, {"map", "", "file"}, {"headless", ""},
                     {"layout", "", "normal|small|mixed"}, {"scale", "", "factor"}, {"cover", "", "deck"},
                     {"prep", "", "open|closed"}, {"song", "", "title|artist|path"}, {"serato-home", "", "folder"},
                     {"playing", "", "deck"}, {"maximized", ""}, {"variant", "", "seed"}, {"shots", "", "folder"}});
    args.process(*app);

    QFile mapped(args.value("map"));
    if (args.isSet("map") && (!mapped.open(QIODevice::ReadOnly) || !mapped.map(0, mapped.size()))) return 2;

    if (headless) {
        say(QStringLiteral("ready 0"));
        return app->exec();
    }

    // Qt names the window's class after the application.
    if (args.isSet("wm-class")) QCoreApplication::setApplicationName(args.value("wm-class"));
    std::optional<quarlo::test::TraktorLayout> layout;
    std::optional<quarlo::test::OtherLayout> other;
    if (args.isSet("layout") && !(layout = quarlo::test::traktor_layout(args.value("layout"))) &&
        !(other = quarlo::test::other_layout(args.value("layout"))))
        return 2;
    const double scale = args.isSet("scale") ? args.value("scale").toDouble() : 1.0;
    if (!(scale > 0)) return 2;
    bool seed_ok = true;
    const uint seed = args.isSet("variant") ? args.value("variant").toUInt(&seed_ok) : 0;
    if (!seed_ok) return 2;
    quarlo::test::kit::variant() = quarlo::test::kit::variant_for(seed);
    StandIn window(QColor(args.value("color").isEmpty() ? QStringLiteral("#3366cc") : args.value("color")), layout, other,
                   args.value("prep") != QLatin1String("closed"), scale, args.value("cover"));
    window.setWindowTitle(args.value("win-title"));
    if (other && quarlo::test::program_of(*other) == QLatin1String("rekordbox") && args.isSet("song")) {
        std::vector<RekordboxSong> songs;
        for (const QString& s : args.values("song")) {
            const QStringList f = s.split(QLatin1Char('|'));
            if (f.size() != 3) return 2;
            songs.push_back({f[0], f[1], f[2]});
        }
        // A few songs of the DJ's own around them, as in any collection.
        for (const auto& [t, a] : {std::pair{"Summer Nights", "DJ Alpha"}, std::pair{"Golden Hour", "Beta Waves"},
                                   std::pair{"Night Drive", "Gamma"}, std::pair{"Blue Lagoon", "Delta Crew"}})
            songs.push_back({QString::fromLatin1(t), QString::fromLatin1(a), QStringLiteral("/music/%1.mp3").arg(QString::fromLatin1(t))});
        window.rekordbox = std::make_unique<RekordboxBrowser>(std::move(songs));
    }
    if (args.isSet("serato-home")) window.serato = std::make_unique<SeratoFiles>(args.value("serato-home"));
    window.playing = args.value("playing");
    window.shots = args.value("shots");
    const QStringList g = args.value("rect").split(QLatin1Char(','));
    if (g.size() == 4) window.setGeometry(g[0].toInt(), g[1].toInt(), g[2].toInt(), g[3].toInt());
    if (args.isSet("maximized"))
        window.showMaximized();
    else
        window.show();

    quarlo::X11SysUtil os;
    if (args.isSet("grab")) say(QStringLiteral("grab %1").arg(os.register_hotkey(args.value("grab"), 1) ? 1 : 0));
    // Reported once the window is on the screen.
    QTimer::singleShot(300, &window, [&] {
        if (layout || other)
            for (const auto& a : window.areas()) {
                const QPoint at = window.mapToGlobal(a.rect.topLeft());
                say(QStringLiteral("area %1 %2 %3 %4 %5").arg(a.name).arg(at.x()).arg(at.y()).arg(a.rect.width()).arg(a.rect.height()));
            }
        say(QStringLiteral("ready %1").arg(window.winId()));
    });
    return app->exec();
}
