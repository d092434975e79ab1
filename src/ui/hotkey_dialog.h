#pragma once
// The windows in which the user records a new shortcut: the search shortcut, the DJ key (which
// works only while the DJ software is in front) and the Rekordbox Tag List key (only stored,
// pressed later by the deck loader). No widget takes the keyboard focus, so every key the user
// presses, Space, Enter and Tab included, reaches the recorder.
#include "os/hotkeys.h"

#include <QDialog>
#include <QString>
#include <functional>
#include <optional>

class QLabel;
class QPushButton;

namespace quarlo {

class Settings;

// The action table a recorder window works with.
struct RecorderHooks {
    std::function<QString()> hotkey_label;           // the label of the shortcut in force
    std::function<bool(const QString&)> set_hotkey;  // true: taken and stored; false: refused
    std::function<void(bool)> hotkey_pause;          // true stops the live shortcuts, false restores them
    std::optional<QString> main_spec;                // the search shortcut in force (DJ key window)
    QString style_sheet;                             // the settings window's style sheet
};

// What the shortcut windows use of the settings window's action table.
struct ShortcutHooks {
    std::function<QString()> hotkey_label;
    std::function<QString()> dj_key_label;
    std::function<bool(const QString&)> set_hotkey;
    std::function<bool(const QString&)> set_dj_key;
    std::function<void(bool)> hotkey_pause;
    QString style_sheet;
};

class HotkeyDialog : public QDialog {
    Q_OBJECT
public:
    // The search-shortcut window. Pauses the live shortcuts as the last step of building.
    explicit HotkeyDialog(RecorderHooks& hooks, QWidget* parent = nullptr);

    // May the pressed combination be saved at all.
    virtual bool allowed(const QString& shortcut) const;
    // The status text after set_hotkey refused the recorded shortcut.
    virtual QString refused() const;
    // Asked on save when the combination has a common use; true goes on and saves.
    virtual bool _sure(const QString& use);

    void done(int r) override;

    RecorderHooks& h;
    std::optional<QString> shortcut;  // the shortcut recorded so far
    QLabel* shown = nullptr;      // the big label
    QLabel* msg = nullptr;        // the status line
    QPushButton* save = nullptr;

    // The values that differ between the three windows.
    struct Texts {
        QString title;
        QString default_spec;
        std::optional<QString> hint;
        QString not_allowed;
    };

protected:
    HotkeyDialog(RecorderHooks& hooks, QWidget* parent, const Texts& texts);

    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    QPushButton* _btn(const QString& text, const std::function<void()>& fn, const QString& kind = {});
    void _save();
    void _default();

    Texts texts_;
};

class DjKeyDialog : public HotkeyDialog {
    Q_OBJECT
public:
    explicit DjKeyDialog(RecorderHooks& hooks, QWidget* parent = nullptr);
    bool allowed(const QString& shortcut) const override;
    QString refused() const override;
};

class TagKeyDialog : public HotkeyDialog {
    Q_OBJECT
public:
    static inline const QString DEFAULT = hotkeys::TAG_KEY_DEFAULT;
    explicit TagKeyDialog(RecorderHooks& hooks, QWidget* parent = nullptr);
    QString refused() const override;
    // A commonly used combination is never the Tag List key: says why and answers false.
    bool _sure(const QString& use) override;
};

}  // namespace quarlo

namespace quarlo::hotkey_dialog {

// Shows, raises and brings the window to the foreground, runs it modally and answers whether a
// new shortcut was saved.
bool choose(HotkeyDialog& window);
// The search-shortcut window over the settings window's action table.
bool choose(const ShortcutHooks& hooks, QWidget* parent = nullptr);
// The DJ key window; reads the search shortcut in force from the setting "hotkey".
bool choose_dj_key(const ShortcutHooks& h, Settings& settings, QWidget* parent = nullptr);
// The Tag List key window; stores the key in the settings (and marks it unconfirmed in Rekordbox
// when it changed). Pauses nothing.
bool choose_tag_key(Settings& settings, QWidget* parent = nullptr, const QString& style_sheet = {});
// Can the deck loader press this combination as the Tag List shortcut: one letter or digit, with
// Ctrl or Alt, without the Windows key, and no common use.
bool tag_key_ok(const QString& shortcut);

}  // namespace quarlo::hotkey_dialog
