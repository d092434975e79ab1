#pragma once
// The shell: what the DJ lives with between sets. It waits hidden until a DJ program runs,
// activates for it (tray icon, library, shortcuts, a ready message), keeps the DJ key only while
// the DJ program is in front, tells short things through one channel, and falls back to standby
// when the DJ program closes. Everything here runs on the UI thread.
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QSystemTrayIcon>
#include <QTimer>
#include "settings_window/settings_hooks.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

class QAction;
class QActionGroup;
class QMessageBox;
class QCoreApplication;

namespace quarlo {

class DuplicatesMenu;
class HebrewLibrary;
class Hotkey;
class NowPlaying;
class Library;
class PlaylistSource;
class Reporter;
class Settings;
class SysUtil;
class TelegramSource;
struct DJApp;

// What the shell asks of the search window. The composition root binds it to the window; tests
// bind it to a recorder.
struct PopupPort {
    std::function<void()> toggle;          // open, hide, or raise a pinned window
    std::function<void()> show_popup;      // open (tray entry)
    std::function<void()> hide;            // a plain hide
    std::function<bool()> visible;
    std::function<bool()> is_active;       // visible and the active window
    std::function<void()> cycle_mode;      // the next view
    std::function<void()> update_hint;     // the key-hint line follows the DJ program and `swap`
    std::function<void()> reset_position;  // back to the home place
    std::function<void(const QString&)> show_message;  // the status line, for 4 s
    // Hides it; `restore_focus` false leaves the focus where it is, for a window opened next.
    std::function<void(bool restore_focus)> hide_popup;
    std::function<void()> update_now_line;  // the song-now line follows `now_source`
    std::function<void()> show_help;        // the help window
    std::function<void()> reload_history;   // the play history behind the recommendations
    std::function<void()> prepare_window;   // the first opening's one-time work, done while hidden
};

// The text-recognition state the tray entry and the offer read.
struct OcrPort {
    std::function<std::optional<bool>()> ok;  // none until tried
    std::function<QString()> missing;         // "no_latin" when the system lacks a Latin language
    std::function<void()> init;
    // The package the user installs for it; empty where the system installs it itself.
    std::function<QString()> package;
};

// What the finished-download handler asks of the search window and the session report. Empty
// functions stand for parts that are not there: no question is asked, nothing is counted.
struct DownloadPort {
    // The user's answer whether to reverse the Hebrew of the downloaded file `name` for Traktor.
    std::function<bool(const QString& name)> ask_hebrew;
    // The window takes in the finished file of the song (chat, message).
    std::function<void(const QString& path, const std::pair<std::int64_t, std::int64_t>& key)> on_downloaded;
    // The song (chat, message) is the one a bulk download is fetching now, and the one Hebrew
    // answer given at the bulk's start.
    std::function<bool(const std::pair<std::int64_t, std::int64_t>& key)> bulk_running;
    std::function<std::optional<bool>()> bulk_hebrew;
    // Adds one to a usage counter of the DJ session.
    std::function<void(const QString& name)> count;
};

// What the shell asks of deck loading: the session's end, the tray's forget entry and the
// manual-position entries.
struct DeckPort {
    std::function<void()> end_session;       // the DJ program closed
    std::function<void()> forget_spots;      // the session's and the learned spots
    std::function<bool()> has_spots;         // taught this session, or learned for some size
    std::function<void(int deck)> calibrate; // 0 deck A, 1 deck B, 2 the preparation list
    std::function<bool()> busy;              // a load is running
};

struct ShellState {
    bool active = false;
    bool started = false;
    bool shown_by_hand = false;
    bool paused = false;
    bool dj_watch_err = false;
    bool dj_front_err = false;
    bool dj_key_told = false;
    // The inputs of the last DJ-key decision that was logged.
    std::optional<std::tuple<bool, bool, bool, bool, bool, QString>> dj_parts;
};

class Shell : public QObject {
    Q_OBJECT
public:
    struct Deps {
        QCoreApplication& app;
        Settings& settings;
        SysUtil& os;
        Library& library;
        PopupPort popup;
        OcrPort ocr;
        bool login = false;          // started with the computer
        QString show_request;        // the request file of a second copy
        bool tester = false;         // the tester profile's menu entries
        std::function<void()> warm_searcher;  // makes the first search after activation fast
        Reporter* reporter = nullptr;         // the session reports; none in tests that do not need it
        TelegramSource* telegram = nullptr;   // none in builds without the Telegram features
        DownloadPort downloads = {};
        DeckPort deck;
    };

    explicit Shell(Deps deps);
    ~Shell() override;

    // --- standby and active ---
    void watch();
    void activate();
    void deactivate();

    // --- messages ---
    void notify(const QString& text);
    QString keys_text() const;

    // --- questions the program raises by itself ---
    // The search window is open or a load runs: a box shown now would take the keyboard from the
    // DJ, and what they type would go into it.
    bool search_in_use() const;
    // Asks `ask` once the DJ has left the search window alone for a quiet spell: QUIET_MS with no
    // search window open and no load running, counted from the first look after the last use (or
    // from now). One question shows at a time, in the order they came. A question whose box steps
    // back for the search window is asked again after the next quiet spell. `due`, when given, is
    // run once, at the first quiet spell, before `ask`: false drops the question. While one
    // question under `what` waits, another under the same name is dropped.
    void when_quiet(const char* what, std::function<void()> ask, std::function<bool()> due = {});
    // The DJ opens the search window, by any way: the quiet spell starts again, and a question on
    // the screen steps back, so that the window gets the keyboard and every key typed. Runs
    // before the window shows.
    void search_opening();
    // Long enough that a question never falls between two songs of a set.
    static constexpr int QUIET_MS = 30000;
    static constexpr int QUIET_POLL_MS = 1000;
    // Monotonic milliseconds for the quiet spell; tests move it.
    std::function<qint64()> clock;

    // --- shortcuts and the DJ key ---
    bool set_hotkey(const QString& shortcut);
    void set_hotkey_on(bool on);
    bool set_dj_key(const QString& shortcut);
    void set_dj_key_on(bool on);
    void hotkey_pause(bool on);
    void on_dj_key();
    void dj_watch_refresh();

    // --- Telegram ---
    void load_telegram();
    void unload_telegram();
    // The song (chat, message) from Telegram has arrived under its final name.
    void on_downloaded(const std::pair<std::int64_t, std::int64_t>& key, const QString& path);
    void build_depth_menu();
    // The connection window, after the terms in the tester profile; the terms to read again.
    // Both return when their window closes.
    void open_telegram_dialog();
    void show_terms();

    // --- Hebrew names for Traktor's collection ---
    // Writes the queued names into Traktor's collection on a worker, unless Traktor runs.
    void apply_hebrew_to_traktor();
    // At start: names waiting and Traktor closed, they are written 3 s later.
    void arm_hebrew_at_start();

    // --- text recognition offer ---
    // Decides, and asks when the component is missing.
    void offer_ocr_once();
    // The decision: true, with `ocr_offered` written, when the question is to be asked.
    bool ocr_offer_due();
    // The question itself.
    void ask_ocr();
    void install_ocr();
    // What the user installs where the system has a package for the component.
    static QString ocr_package_text(const QString& package);
    // Runs a question box; tests answer it instead. Empty: the box's own exec().
    std::function<void(QMessageBox& box)> run_box;

    // --- tray ---
    // Shows the icon (and any messages that waited for it).
    void show_tray();
    void hide_tray();
    void refresh_key_texts();
    // Adds the settings entry right under the open-search entry.
    void add_settings_action(QAction* action);
    // Adds the setup entries of the online playlist sources (YouTube, Spotify) above the last
    // group of the menu; `open` opens the setup window of a source key.
    void add_source_entries(std::function<void(const QString& key)> open);

    // Called by the Telegram unload once the Telegram source has let go of its index, so the
    // DJ-set store's index of the same songs leaves memory too; empty until wired.
    std::function<void()> telegram_unloaded;
    // Starts (true) or stops (false) following the song on air.
    std::function<void(bool active)> now_playing;
    // The fault report (tray entry of the tester profile, settings window) and the self-check
    // (settings window); empty until wired.
    std::function<void()> open_bug_report;
    std::function<void()> open_self_check;

    // --- settings window ---
    // Hides the search window without handing the focus back, then runs the settings window on
    // page `page` (0 the decks page) over a fresh action table; returns when it has closed.
    void open_settings(int page = 0);
    // The action table of one opening, from the same functions and objects the tray menu uses.
    SettingsHooks settings_hooks();
    // Runs the window; tests record the table instead.
    std::function<void(Settings& settings, const SettingsHooks& hooks, int page)> settings_window;
    // Filled by the wiring: the now-playing receiver, and the version check the user asks for
    // (empty where the profile or the build has none).
    std::function<NowPlaying*()> now_receiver;
    std::function<void(std::function<void(const QString&)> write)> check_update;

    ShellState state;
    QSystemTrayIcon tray;
    QMenu menu;
    std::unique_ptr<Hotkey> hk;
    std::unique_ptr<Hotkey> dj_key;
    QTimer watcher;
    QTimer dj_watch;
    QTimer tg_load;    // loads the Telegram list 15 s after activation
    QTimer tg_unload;  // drops it 60 s after standby, again while the source is busy
    QTimer tg_timer;   // a quiet Telegram sync every 10 minutes while active
    // Arms a one-off delay; tests replace it to see what was armed.
    std::function<void(int ms, const char* what, std::function<void()> fn)> arm;

    // Menu handles that later code reaches.
    QAction* open_act = nullptr;
    QAction* ocr_act = nullptr;
    QAction* spot_act = nullptr;
    QMenu* manual = nullptr;
    QActionGroup* heb_group = nullptr;
    QMenu* depth_menu = nullptr;
    // The duplicate-song actions, shared with the settings window; the entries shown while
    // files wait in review folders.
    std::unique_ptr<DuplicatesMenu> dups;
    QAction* dup_open = nullptr;
    QAction* dup_undo = nullptr;
    QAction* dup_del = nullptr;
    void sync_dup_menu();
    // The ticks of the Hebrew-after-download choices follow `heb_invert`.
    void sync_heb_menu();
    // The whole-library Hebrew runs, shared with the settings window; the undo entry.
    std::unique_ptr<HebrewLibrary> heb_lib;
    QAction* undo_act = nullptr;

    // Told once when a change of the settings could not be saved.
    static const QString SETTINGS_NOT_SAVED;

    // The keys text with its two homes: the tool tip and the open-search entry.
    static QString tooltip_for(const QString& keys);
    static QString open_text_for(const QString& keys);

private:
    void build_menu();
    void sync_spot_act();
    void build_dup_menu();
    void build_hebrew_menu();
    void build_download_hebrew_menu();
    // A ticked entry that writes the flag setting `key`, then runs `after`.
    QAction* add_setting_toggle(const QString& text, const char* key, std::function<void()> after = {});
    void _dj_watch_refresh();
    void tell_activation();
    // One look at the search window for the quiet spell; asks the first question when it is over.
    void look_quiet();
    void arm_quiet_look();
    // A question under `what` waits or is being asked.
    bool held(const QString& what) const;
    // The decision of Rekordbox's Hebrew offer: true, with `heb_rekordbox_asked` written, when it
    // is to be asked.
    bool heb_offer_due();

    Deps d_;
    QAction* tail_separator_ = nullptr;  // above the last group (window place, rescan, exit)
    std::function<void(const QString& key)> open_source_;  // set with the online sources' entries
    std::vector<QString> waiting_messages_;  // told while the icon was hidden
    struct Question {
        QString what;
        std::function<void()> ask;
        std::function<bool()> due;
    };
    std::deque<Question> waiting_;          // questions waiting for a quiet spell
    std::optional<Question> asking_;        // the question whose box may be on the screen
    bool in_ask_ = false;                   // inside a question's run (a modal box runs its own loop)
    bool look_armed_ = false;
    bool heb_offer_armed_ = false;          // Rekordbox's Hebrew offer waits in this process
    bool used_ = false;                     // the last look found the search window in use
    qint64 quiet_since_ = 0;
};

// The setup window of the playlist source under `key` ("youtube" opens YouTube's, any other
// Spotify's), run modally after the search window is hidden by `hide_popup`; returns when it
// closes. A key whose source is absent is logged and opens nothing.
void open_source_dialog(const QString& key, const std::map<QString, PlaylistSource*>& sources, Settings& settings,
                        const std::function<void()>& hide_popup);

// The search-shortcut and DJ-key labels of the settings, joined by " או "; "האייקון" when both
// are off.
QString keys_text(const Settings& settings);

}  // namespace quarlo
