#pragma once
// The settings window's action table. The shell fills one afresh at every opening from the same
// functions and objects its tray menu uses, so the window and the menu always act alike. An
// empty function or a null pointer means the feature is absent in this build or profile; the
// window then leaves out the card or page that would use it. Small entries read their objects
// when called, so they answer with the state at that moment.
#include <QString>
#include <functional>
#include <optional>

namespace quarlo {

class DuplicatesMenu;
class HebrewLibrary;
class NowPlaying;
class TelegramSource;

// The Rekordbox export in use (none when no export is loaded), its song count and its
// history-set count.
struct RbStatus {
    std::optional<QString> path;
    long long songs = 0;
    long long sets = 0;
    bool operator==(const RbStatus&) const = default;
};

struct SettingsHooks {
    bool auto_ok = false;                               // automatic deck finding can be offered
    std::function<void()> update_hint;                  // the search window's key-hint line
    std::function<NowPlaying*()> nowplaying;            // the now-playing receiver, or none yet
    std::function<void()> refresh_now;                  // the search window's song-now line
    std::function<void()> forget_spots;                 // the tray's forget entry, with its notice
    std::function<bool()> has_spots;                    // spots taught by dragging or learned
    std::function<void()> install_ocr;                  // asks for the text-recognition component
    std::function<bool()> ocr_missing;                  // the component is missing
    std::function<QString()> ocr_package;               // the package the user installs; empty: none
    std::function<void(int deck)> calibrate;            // 0 deck A, 1 deck B, 2 the preparation list
    std::function<void()> open_telegram;                // the Telegram connection window
    std::function<void(bool quiet)> telegram_sync;      // a sync now
    TelegramSource* telegram = nullptr;                 // the Telegram source
    std::function<void()> terms;                        // the accepted Telegram terms again
    HebrewLibrary* heb_lib = nullptr;                   // whole-library Hebrew runs and undo
    DuplicatesMenu* dups = nullptr;                     // duplicate search and review folders
    std::function<void()> rescan;                       // rescans the drives in the background
    std::function<void()> reset_position;               // the search window's home place
    std::function<void(const QString& key)> open_source;  // "youtube" or "spotify" setup window
    std::function<void()> selfcheck;                    // the self-check window
    std::function<void()> bug;                          // the fault-report window
    std::function<void()> privacy;                      // the privacy text, not recorded as seen
    std::function<void()> help;                         // the help window
    std::function<void()> quit;                         // ends the program
    std::function<void(std::function<void(const QString&)> write)> check_update;  // a version check now
    std::function<QString()> hotkey_label;              // the search shortcut as shown
    std::function<bool(const QString&)> set_hotkey;     // false: the system refused it
    std::function<void(bool)> hotkey_pause;             // silences the shortcuts while recording
    std::function<bool(const QString&)> hotkey_conflict;  // reserved for the layout switch
    std::function<void(bool)> set_hotkey_on;
    std::function<QString()> dj_key_label;              // the DJ key as shown
    std::function<bool(const QString&)> set_dj_key;     // false: the system refused it
    std::function<void(bool)> set_dj_key_on;
    std::function<RbStatus()> rb_status;
    std::function<void()> rb_reload;                    // rereads changed DJ-program collections
    std::function<void()> sources_reload;               // the same, then the play history
};

}  // namespace quarlo
