#pragma once
// The search window: the frameless, always-on-top popup that the search shortcut opens over the
// DJ software. It owns the search box and its debounced search, the result table, the views that
// replace the plain search (recommendations, DJ-set neighbours, matches, new songs), the song-now
// line, the keys by which the DJ moves through the rows and asks for a deck load, and its own
// showing, hiding, size and place. Deck loading and the side panels work on the same object and
// read the members declared here. Its implementation is split by topic over the popup_*.cpp files.
// Everything runs on the UI thread.
#include "library/track.h"
#include "online/playlists.h"
#include "online/world.h"
#include "os/winutil.h"
#include "ui/outside_index.h"
#include "ui/result_model.h"

#include <QDate>
#include <QPoint>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

class QAbstractButton;
class QAction;
class QLabel;
class QMenu;
class QMessageBox;
class QLineEdit;
class QPushButton;
class QTableView;
class QTimer;

namespace quarlo {

class History;
class Library;
class ScreenLook;
class Searcher;
class Settings;
struct SpBuild;
struct SpStash;

// The song on air as the now-playing receiver reports it.
struct OnAir {
    QString artist;
    QString title;
    QString path;          // the exact file when the DJ program names it; "" for a broadcast
    double since = 0.0;    // monotonic seconds of the last accepted song change
    bool connected = false;  // the broadcast connection is open
};

// A listed online playlist: the entry as its source gave it, and the note of the answer that
// brought it ("artist" for playlists found through the song's artist alone).
struct SpEntry {
    PlaylistEntry pl;
    QString note;
};

// Texts by source key in the order the keys were first stored.
using SourceTexts = std::vector<std::pair<QString, QString>>;

// A Telegram song by its (chat, message) pair: how downloads are told apart, whatever their file
// names.
using DownloadKey = std::pair<std::int64_t, std::int64_t>;
inline DownloadKey download_key(const Track& t) { return {t.tg_post().chat, t.tg_post().msg}; }

// What the window asks of the Telegram source.
struct TelegramPort {
    std::function<bool()> configured;                    // an identity and at least one group
    std::function<bool()> loading;                       // the first build of its list runs
    std::function<bool()> syncing;                       // a synchronisation runs
    std::function<std::int64_t()> song_count;            // songs in its search list
    std::function<int()> group_count;                    // connected groups
    std::function<void()> load;                          // build the list unless built or building
    // Queues the song's download and returns at once (nothing when it is queued or running
    // already); `hebrew` is the Hebrew-tag answer given in advance, none to ask when it arrives.
    std::function<void(const Track& track, std::optional<bool> hebrew)> download;
    std::function<bool(const DownloadKey& key)> downloading;  // queued or running now
};

// What the row actions ask of the Hebrew tags; empty until the program installs them.
struct HebrewPort {
    enum class Write { changed, unchanged, failed };
    // "reversed", "normal", or "" for a song without Hebrew.
    std::function<QString(const QString& path)> state;
    // Into the form Traktor shows readably, queuing the names for Traktor's collection.
    std::function<Write(const QString& path)> reverse;
    // Back to normal Hebrew, leaving Traktor's collection alone.
    std::function<Write(const QString& path)> restore;
    // Writes the queued names into Traktor's collection (only while Traktor is closed); the
    // number of songs updated, none when the patch was put off (another one, or a whole-library
    // run, is going on; the names stay queued).
    std::function<std::optional<int>()> apply_to_traktor;
};

class SearchPopup : public QWidget {
    Q_OBJECT
public:
    SearchPopup(Library& library, Searcher& searcher, Settings& settings,
                std::optional<TelegramPort> telegram = std::nullopt);
    ~SearchPopup() override;

Q_SIGNALS:
    void deckRequested(int deck);
    void manualDrag(const std::vector<quarlo::TrackPtr>& tracks);
    void tagAnswered(bool yes);
    void spotAnswered(bool yes);
    void settingsRequested();
    void sourceSetupRequested(const QString& key);

public:
    // --- what the window was built with ---
    Library& library;
    Searcher& searcher;
    Settings& settings;
    std::optional<TelegramPort> telegram;

    // --- set by the shell after construction ---
    History* history = nullptr;
    // The receiver's fields now; empty while there is no receiver.
    std::function<OnAir()> nowplaying;
    WorldSource* world = nullptr;
    std::map<QString, PlaylistSource*> sources;
    // Starts the look at the DJ software's window (the screen look's look_async); empty while the
    // program has no screen look.
    std::function<void(bool traktor_in_front)> look_async;
    // That look, for the deck loader; null while the program has no screen look.
    ScreenLook* screen_look = nullptr;
    // Adds one to a usage counter of the DJ session; empty while no reporter exists.
    std::function<void(const QString& name)> count;
    // Opens the fault-report window (which takes its screenshot first) and returns when it
    // closes; empty in builds without fault reports, where the 🐞 button stays hidden.
    std::function<void(Settings&)> open_bug_report;

    // --- shared with deck loading ---
    bool dragging = false;
    bool auto_loading = false;
    QString pending_spot_text;
    WindowId prev_fg;

    // --- the search, the table and the views ---
    std::vector<TrackPtr> results;
    std::vector<TrackPtr> unsorted;
    std::optional<int> sort_col;
    bool sort_desc = false;
    std::shared_ptr<const Reasons> reasons;
    std::optional<QString> _just_downloaded;
    bool _jd_keep = false;
    QString _saved_query;
    TrackPtr _world_ref;
    std::pair<std::optional<std::tuple<QString, QString, QString>>, TrackPtr> _playing_cache;
    QSet<QString> prep_added;
    QDate _prep_day;
    std::optional<QPoint> _press;
    // The playlist records of listed playlist rows (kept by the playlist panels).
    std::shared_ptr<const PlaylistRecords> sp_records;

    // --- the playlist panels, downloads and row actions ---
    std::optional<QString> sp_mode;
    std::optional<QString> pl_src;
    std::set<int> _sp_req;
    std::map<int, QString> _sp_pending;
    int _sp_track_req = -1;
    std::vector<SpEntry> _sp_found;
    SourceTexts _sp_notes;
    SourceTexts _sp_errors;
    std::vector<TrackPtr> _sp_all_mine;
    std::optional<QString> _sp_last_query;
    std::vector<TrackPtr> _sp_playlists;
    QString _sp_playlists_status;
    QString _sp_return_query;
    QString _sp_status;
    TrackPtr _sp_origin;
    std::shared_ptr<SpStash> _sp_stash;
    std::shared_ptr<SpBuild> _sp_build;
    bool _menu_open = false;
    bool _delete_ok = false;
    std::vector<TrackPtr> _bulk;
    std::optional<bool> bulk_hebrew;
    TrackPtr _bulk_current;
    int _bulk_total = 0;
    int _bulk_done = 0;
    int _bulk_failed = 0;
    std::optional<std::vector<TrackPtr>> _bulk_confirm;
    QString _bulk_confirm_text;
    QString _sp_list_name;
    QString _sp_list_icon;
    std::optional<QString> _world_where;
    // The view in which 🌍 was pressed while a lookup still ran; its reference is looked up when
    // that lookup ends.
    std::optional<QString> _world_waiting;
    // Word indexes of the library and the Telegram list for matching outside songs.
    ui::OutsideIndexes _outside;
    // The parts of a status line fitted to the label's width, and the text shown for them, so
    // that a resize fits it anew.
    struct FittedStatus {
        QString head, name, tail;
        QStringList parts;
        QString shown;
    };
    std::optional<FittedStatus> _fitted_status;

    // --- showing and placing ---
    bool _placing = false;
    bool _user_moving = false;
    // Whether this showing has had the keyboard: a deactivation that arrives before then is the
    // previous showing's, late, and must not hide the new one.
    bool _active_this_showing = false;

    // --- widgets ---
    QLineEdit* edit = nullptr;
    QPushButton* star = nullptr;
    QPushButton* globe = nullptr;
    QPushButton* match_btn = nullptr;
    QPushButton* new_btn = nullptr;
    QPushButton* pin = nullptr;
    QPushButton* help_btn = nullptr;
    QPushButton* settings_btn = nullptr;
    QPushButton* bug_btn = nullptr;
    std::map<QString, QPushButton*> src_btns;
    QLabel* now_line = nullptr;
    QPushButton* bulk_btn = nullptr;
    QTableView* table = nullptr;
    ResultModel* model = nullptr;
    QWidget* offer_row = nullptr;
    QLabel* offer_text = nullptr;
    QPushButton* offer_yes = nullptr;
    QPushButton* offer_no = nullptr;
    QWidget* tag_row = nullptr;
    QLabel* tag_text = nullptr;
    QPushButton* tag_yes = nullptr;
    QPushButton* tag_no = nullptr;
    QLabel* hint = nullptr;
    QLabel* status = nullptr;
    QTimer* timer = nullptr;
    QTimer* _save_pos_timer = nullptr;
    QTimer* _save_size_timer = nullptr;

    // --- result table ---
    void on_header_click(int col);
    void update_headers();
    std::vector<TrackPtr> _sorted(const std::vector<TrackPtr>& rows) const;
    void fill(std::vector<TrackPtr> rows);
    // Takes these song objects out of the list (by identity: another row showing the same file
    // stays). `row` is the current row from before the library forgot them (a refresh of the
    // list may have moved it since): it stays current, or the last row when it is past the end.
    void drop_rows(const std::vector<TrackPtr>& gone, int row);
    int current_row() const;

    // --- typing, search run and status lines ---
    void update_hint();
    void update_status();
    void run_search(std::optional<QString> select_path = std::nullopt);
    // A key that acts on the picked songs (a deck, the list, Enter, Ctrl+A), pressed while
    // the search of the text just typed still waits for its timer, would act on the songs of the
    // text before: the search runs first.
    void search_now_if_typed();
    void show_message(const QString& text);
    void on_library_changed();
    QString _count_label() const;
    void _on_typed(const QString& text);

    // --- views ---
    QString mode() const { return _mode; }
    void set_mode(const QString& value);
    void cycle_mode(bool backwards = false);
    TrackPtr playing_track();
    std::pair<TrackPtr, QString> reference_track();
    void show_recommendations();
    void _leave_search(const QString& mode);
    std::pair<TrackPtr, QString> match_reference();
    void show_matches();
    void show_new();
    void fill_new(std::optional<QString> select_path = std::nullopt);

    // --- the song now ---
    TrackPtr last_loaded();
    void set_last_loaded(TrackPtr t);
    double loaded_at() const { return _loaded_at; }
    bool _load_wins();
    TrackPtr _on_air();
    void update_now_line();
    static QString _bpm_key_html(const TrackPtr& t);
    void on_now_playing(const QString& artist = {}, const QString& title = {});

    // --- row selection ---
    TrackPtr selected_track() const;
    void _select_row(int r);
    void extend_selection_down();
    std::vector<TrackPtr> selected_tracks() const;
    void move_selection(int step, bool wrap = true);

    // --- showing, hiding and placing ---
    void toggle();
    bool pinned() const;
    void show_help();
    void send_bug();
    void on_pin(bool on);
    void focus_popup();
    QSize saved_size() const;
    void _save_geometry();
    void show_popup();
    // Does the first opening's one-time work ahead, while the window stays hidden.
    void prepare_first_opening();
    void hide_popup(bool restore_focus = true);
    QPoint home_position() const;
    void _save_pos();
    void reset_position();
    void _hide_if_inactive();

    // --- deck loading's part of the window ---
    void show_spot_offer();
    void show_tag_row(const QString& text, bool ask = true);
    const QSet<QString>& prep_added_today();
    void request_prep();
    void mark_prep_added(const std::vector<TrackPtr>& tracks);

    // --- outside songs and the world view ---
    TrackPtr match_world(const QString& name);
    std::pair<TrackPtr, bool> match_song(const QString& artist, const QString& title);
    // The lists outside songs are matched against now, with their word indexes where ready.
    ui::OutsideLists _outside_lists();
    // Starts indexing the current library and Telegram list for outside songs.
    void _prepare_outside();
    void show_world();
    void on_world_done(const quarlo::TrackPtr& ref, const quarlo::WorldRows& results, const QString& error,
                       bool final = true);
    // Sets the status line head + name + tail, then the parts after separators, on one line when
    // it fits; else the name is shortened in its middle and the parts go to the lines below.
    void _set_fitted_status(const QString& head, const QString& name, const QString& tail,
                            const QStringList& parts = {});
    void _refit_status();
    // Starts the lookup of `_world_ref` and enters the view; false while a lookup still runs.
    bool _start_world_lookup();
    // Looks up the reference that waited for the running lookup, once that one has let go.
    void _run_waiting_world(int tries);

    // --- the playlist views ---
    void _set_src_checked(const QStringList& keys);
    void _reset_spotify();
    void exit_spotify();
    void _set_sp_status(const QString& text);
    void _sp_request(const std::vector<std::pair<QString, int>>& numbers);
    void sp_search(const QString& text);
    void open_sp_playlist(const PlaylistEntry& entry);
    bool _src_ready(const QString& key);
    void toggle_source(const QString& key);
    void _enter_common(const std::optional<QString>& key, const QStringList& checked);
    void enter_source(const QString& key);
    void on_sp_playlists(int no, const quarlo::PlaylistEntries& found, const QString& error, const QString& note);
    QString _playlists_status(const std::vector<TrackPtr>& rows) const;
    void _restore_stash();
    void on_escape();
    bool on_sp_enter();
    void sp_playlists_for(const TrackPtr& track, const QStringList& keys);
    void open_link(const QString& key, const QString& pid);
    // The entry a playlist row stands for; null for any other row.
    const SpEntry* sp_entry(const TrackPtr& row) const;

    // --- the shopping list ---
    void on_sp_tracks(int no, const quarlo::PlaylistEntry& playlist, const quarlo::PlaylistSongs& songs,
                      const QString& error);
    void _sp_build_step();
    void _sp_refresh_summary();
    void _update_bulk_button();

    // --- Telegram downloads and the bulk download of a shopping list ---
    void download_row(const TrackPtr& t);
    void on_download_progress(const QString& name, int percent);
    void on_downloaded(const QString& path, const DownloadKey& key);
    void on_download_failed(const DownloadKey& key, const QString& msg);
    bool ask_hebrew(const QString& what);
    void _sp_replace_downloaded(const QString& path, const DownloadKey& key);
    void ask_bulk_download();
    void start_bulk_download();
    void _bulk_next();
    // Refreshes the shopping list's bulk button and, with `summary`, its summary line after a
    // download changed the list (set by the constructor; tests may watch it).
    std::function<void(bool summary)> shopping_list_changed;

    // --- row actions: the row menu, deleting to the trash, Hebrew tags ---
    void on_context_menu(const QPoint& pos);
    bool ask_delete(const std::vector<TrackPtr>& tracks);
    void delete_tracks(const std::vector<TrackPtr>& tracks);
    void hebrew_for_traktor(const std::vector<TrackPtr>& tracks, bool reverse);
    // Run the window's modal question boxes and menus and give the clicked button or the chosen
    // action (null for none); tests replace them to answer.
    std::function<QAbstractButton*(QMessageBox&)> run_box;
    // Runs one of the window's question boxes (on top, right to left, with the program's name
    // and icon) while holding the window open, then gives the window back its focus; the clicked
    // button, null when the box was closed or failed.
    QAbstractButton* run_question(QMessageBox& box);
    std::function<QAction*(QMenu&, const QPoint& global)> run_menu;
    HebrewPort hebrew;

    // The monotonic clock of the song-now rules, in seconds; tests replace it.
    std::function<double()> clock;
    // The wall clock of the new-songs view, in Unix seconds; tests replace it.
    std::function<double()> wall_clock;

protected:
    bool eventFilter(QObject* obj, QEvent* ev) override;
    void mousePressEvent(QMouseEvent* ev) override;
    void moveEvent(QMoveEvent* ev) override;
    void resizeEvent(QResizeEvent* ev) override;
    void changeEvent(QEvent* ev) override;
    void hideEvent(QHideEvent* ev) override;

private:
    void build_widgets();
    int top_row_width = 0;  // the top row's narrowest with its margins, measured by build_widgets
    bool key_press(QKeyEvent& ev);
    bool viewport_event(QEvent& ev);
    void deck_request(bool right);
    void select_path_row(const QString& path);
    // True when the broadcast names the song now (its title counts over the last load).
    bool broadcast_counts();
    // Enters a view with these songs and their reasons, in this order.
    void open_view(const QString& mode, const std::vector<std::pair<TrackPtr, QString>>& rows);

    // A playlist row for an entry, its record kept for the table and for Enter.
    TrackPtr _playlist_row(const SpEntry& e);
    // Forgets the entries of playlist rows that nothing can show any more.
    void _forget_playlist_rows();

    QString _mode;
    // The entries of the playlist rows made since the window was last shown.
    std::unordered_map<TrackPtr, SpEntry> _sp_entries;
    std::shared_ptr<PlaylistRecords> _sp_record_map;
    TrackPtr _last_loaded;
    double _loaded_at = 0.0;
    // The count of marked songs written into the status line, and how many rows were selected
    // then: once the rows or the selection change, the count no longer describes what is
    // marked and the normal status comes back.
    void show_marked(qsizetype count);
    void forget_marked();
    QString marked_text_;
    qsizetype marked_rows_ = 0;
};

}  // namespace quarlo
