#pragma once
// The deck loader: puts the song the DJ picked in the search window onto deck A or B of the DJ
// program, or into its preparation list, by a real file drag onto the program's window with a
// synthetic mouse, so the DJ never touches the mouse. The drop point comes from the screen look,
// from a spot the user taught by dragging by hand, or from a calibrated point; a refused drop is
// told and learned from. In Rekordbox the preparation list (its Tag List) is filled by a keyboard
// script instead. Its implementation is split by topic over the loader_*.cpp files.
//
// Everything runs on the UI thread except the mouse script and the Tag List script, which run on
// detached worker threads, touch no widget and hand their results back through queued calls.
#include "deck/deck_rules.h"
#include "library/track.h"
#include "look/analyze.h"
#include "server/report.h"

#include <QMimeData>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <QString>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

class QTimer;
class QWidget;

namespace quarlo {

class SearchPopup;
class Settings;
class SysUtil;

// Runs a file drag out of a widget. The real one is a heap-allocated QDrag (on X11 the drop
// target reads the data after exec returns, so Qt keeps the object until then); tests script
// what the drop target answers.
class DragRunner {
public:
    virtual ~DragRunner() = default;
    // Takes `data`; returns the action the drop target accepted, or Ignore, when the drag ends.
    virtual Qt::DropAction exec(QWidget& source, QMimeData* data, Qt::DropActions supported, Qt::DropAction preferred) = 0;
    // Ends the running drag; exec then returns.
    virtual void cancel() = 0;
};
std::unique_ptr<DragRunner> make_qdrag_runner();

// What the loader takes of the screen look; tests script it.
struct LookPort {
    std::function<std::optional<ScreenShot>(SysUtil&)> capture = traktor_view::capture;
    std::function<std::optional<LookResult>(const ScreenShot&, bool)> analysis = traktor_view::analyze;
    std::function<void()> forget = traktor_view::forget_last_look;
    // "no_latin" when the text recogniser lacks a Latin language; empty otherwise.
    std::function<QString()> ocr_missing;
};

// How the loader reads Serato's own record of what its decks hold. Empty members: Serato's
// files cannot be read here, and a Serato load gets no verdict.
struct SeratoReader {
    std::function<QStringList()> dirs;  // the _Serato_ folders to read
    std::function<deck::SeratoDecks(const QStringList&)> loaded_now_any;
    std::function<std::optional<QString>(const QStringList&)> live_session;
    bool ready() const { return dirs && loaded_now_any && live_session; }
};

// Where the search window waits, off every screen, while a load takes a picture or drags. X11
// carries window positions in 16 bits: the spot stays at -30000 device pixels whatever the
// desktop's scale, since further out it would wrap round onto the screen.
QPoint parking_spot(const QWidget& window);

class DeckLoader : public QObject {
    Q_OBJECT
public:
    DeckLoader(SearchPopup& popup, Settings& settings, QObject* parent = nullptr);
    ~DeckLoader() override;

Q_SIGNALS:
    void _begin();
    void message(const QString& text);

public:
    // --- requests (UI thread) ---
    void load(int deck);
    void end_session();
    void answer_tag(bool yes);
    void manual_drag(const std::vector<quarlo::TrackPtr>& tracks);
    void answer_spot(bool yes);

    // --- spots learned per window size ---
    static QString _size_key(const WindowRect& rect);
    std::optional<QPoint> learned(const QString& letter, const std::optional<WindowRect>& rect) const;
    void learn(const QString& letter, QPoint pt, const std::optional<WindowRect>& rect);
    void forget(const std::optional<QString>& letter = std::nullopt, const std::optional<WindowRect>& rect = std::nullopt);
    bool has_learned() const;

    // --- the loader's shared steps ---
    std::optional<LookResult> _look();
    std::optional<WindowRect> _rect(const std::optional<LookResult>& view = std::nullopt);
    // True when part of the DJ program's window lies off its screen.
    bool _off_screen();
    void _report_miss(const QString& name, const QString& why, const std::optional<LookResult>& view = std::nullopt,
                      const std::optional<QString>& via = std::nullopt);

    // --- the mouse script and the drag ---
    void _do_drag();
    void _cancel_stuck_drag();

    // --- judging ---
    // `song`, when given, becomes the window's last loaded song once the deck took it.
    void _check_drop(Qt::DropAction result, int deck, QPoint target, const std::optional<QString>& via,
                     TrackPtr song = nullptr);
    void _check_serato(int deck, const QString& path, QPoint target, const std::optional<QString>& via, int tries = 4,
                       TrackPtr song = nullptr);

    // --- the manual drag and the spot offer ---
    std::optional<QString> deck_at(QPoint pt, const std::optional<LookResult>& view);
    void _offer_spot(QPoint end, const std::optional<LookResult>& view, const std::vector<TrackPtr>& tracks);
    QString _arrow(const QString& letter) const;

    // --- Rekordbox's Tag List ---
    using ListState = std::pair<std::optional<int>, std::optional<QPoint>>;  // (count, first row)
    // True when the script started (and owns `busy`).
    bool _rb_tag_start(const std::vector<TrackPtr>& tracks);
    QString _rb_find_key() const;
    QString _rb_tag_key() const;
    QString _rb_tag_label() const;
    static QStringList _rb_queries(const Track& t);
    ListState _rb_list();
    ListState _rb_search(const QString& q, std::optional<int> before);
    bool _rb_select(QPoint row);
    void _rb_clear(std::optional<int> shown);
    void _rb_tag_script(std::vector<TrackPtr> tracks, QPoint row0, std::optional<int> count0);

    // --- fields ---
    SearchPopup& popup;
    Settings& settings;
    std::atomic<bool> busy{false};
    std::map<QString, QPoint> session_spots;
    std::set<QString> asked;
    std::optional<std::pair<QString, QPoint>> pending;
    std::set<QString> bad_auto;
    std::optional<QString> via;

    // The load in progress, written before its worker starts.
    int deck = 0;
    std::vector<TrackPtr> tracks;
    QPoint target, home, orig, src;
    std::shared_ptr<deck::OneShot> started;

    // --- what the loader works through; tests replace these before a load ---
    SysUtil& os;
    std::unique_ptr<DragRunner> drag_runner = make_qdrag_runner();
    LookPort look;
    SeratoReader serato;
    std::function<void(const QString&)> count = report::count;
    std::function<void(const report::Fields&)> deck_miss = report::deck_miss;
    // Whether a song's file can still be dropped.
    std::function<bool(const QString& path)> file_ok = deck::file_readable;
    deck::Timing timing;
    // Every pause of the scripts and of the UI thread's look; tests record instead of waiting.
    std::function<void(int ms)> sleep_ms;
    // Unix seconds, for Serato's load times.
    std::function<double()> wall_clock;

    // The worker threads of this loader still running (tests wait for none).
    int workers_running() const { return workers_->load(); }

private:
    // What Serato said the deck held before the drag, read on a worker beside it.
    struct SeratoBaseline {
        double drag_start = 0;  // Unix seconds
        std::mutex mutex;
        std::optional<std::optional<deck::SeratoDeck>> before;  // set once read; inner none: empty deck
    };
    // Starts `job` on a detached worker thread counted in workers_running.
    void start_worker(const QString& name, std::function<void()> job);
    // Runs `fn` on the UI thread later, unless the loader is gone by then. Any thread; the guard
    // is made on the UI thread.
    static void post(QPointer<DeckLoader> guard, std::function<void(DeckLoader&)> fn);

    // True when every song's file is still there. Otherwise nothing is dragged: the DJ is told
    // which songs are gone, their rows leave the list and the library forgets their files.
    bool files_present(const std::vector<TrackPtr>& songs);
    // The steps of load after the songs are known; false when the load ended before a drag.
    bool load_steps(int deck, const std::vector<TrackPtr>& songs);
    void start_drag(int deck, std::vector<TrackPtr> songs, QPoint point);
    static void mouse_script(DeckLoader* self, QPointer<DeckLoader> guard, std::shared_ptr<deck::OneShot> started,
                             QPoint src, QPoint target, std::function<void(int)> sleep, deck::Timing timing);
    // The closing steps of every run; `result` none when the run failed before or in the drag.
    void close_run(std::optional<Qt::DropAction> result);
    void step_aside();
    struct SeratoCheck {
        int deck = 0;
        QString path;
        QPoint target;
        std::optional<QString> via;
        TrackPtr song;
        std::shared_ptr<SeratoBaseline> base;
    };
    void check_serato_with(SeratoCheck check, int tries);
    void serato_verdict(const SeratoCheck& check, int tries, std::optional<std::optional<deck::SeratoDeck>> got,
                        qint64 asked_at);
    void front_or_stop();
    void tag_finished(std::vector<TrackPtr> added, std::optional<QString> msg);

    QPointer<DeckLoader> guard_;  // made on the UI thread; copied by workers for post
    QTimer* watchdog_ = nullptr;
    bool cancelled_ = false;  // the watchdog ended this run's drag: nothing was dropped
    QTimer* aside_ = nullptr;
    std::shared_ptr<SeratoBaseline> serato_base_;
    std::shared_ptr<std::atomic<int>> workers_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace quarlo
