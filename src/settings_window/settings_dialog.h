#pragma once
// The settings window: a modal, right-to-left window with a dark side list of pages on the right
// and the chosen page of cards beside it. It holds no feature logic: every switch writes one
// setting at once, and every action runs an entry of the action table the shell hands in, the
// same functions the tray menu runs. The window, its pages and the building blocks the pages
// (and the load check's panel) are made of live here.
#include "core/edition.h"
#include "settings_window/settings_hooks.h"

#include <QAbstractButton>
#include <QDialog>
#include <QFrame>
#include <QList>
#include <QLoggingCategory>
#include <QPushButton>
#include <QScrollArea>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

class QLabel;
class QListWidget;
class QStackedWidget;
class QVBoxLayout;

Q_DECLARE_LOGGING_CATEGORY(lcSettingsDialog)

namespace quarlo {

class Settings;

// A gold on/off switch.
class Toggle : public QAbstractButton {
    Q_OBJECT
public:
    explicit Toggle(bool checked = false, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// One page of the window: a heading, then cards from top to bottom.
class Page : public QScrollArea {
    Q_OBJECT
public:
    Page(const QString& title, const QString& subtitle, QWidget* parent = nullptr);

    // Appends a card (or any widget) below the previous ones and hands it back.
    template <class W>
    W* add(W* w) {
        add_widget(w);
        return w;
    }
    // Called once after the builder: keeps the cards at the top of a tall window.
    void finish();
    // Runs the refreshers in order. One that throws is logged and ends this refresh.
    void refresh();

    QVBoxLayout* lay = nullptr;
    std::vector<std::function<void()>> refreshers;
    QLabel* title = nullptr;
    QLabel* subtitle = nullptr;

private:
    void add_widget(QWidget* w);
};

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // One row of the side list: its icon, its title and the builder of its page.
    struct PageEntry {
        QString icon;
        QString title;
        Page* (SettingsDialog::*build)();
    };

    // The question boxes, choosers and openers the pages use, so tests can answer them.
    struct Choosers {
        // A file to open; "" when cancelled.
        std::function<QString(QWidget* parent, const QString& caption, const QString& dir, const QString& filter)> file;
        // An existing folder; "" when cancelled.
        std::function<QString(QWidget* parent, const QString& caption, const QString& dir)> folder;
        // A question with two answers; true for `yes`.
        std::function<bool(QWidget* parent, const QString& title, const QString& text, const QString& yes,
                           const QString& no)>
            ask;
        // A message with one button.
        std::function<void(QWidget* parent, const QString& title, const QString& text)> tell;
        // Opens a URL (a folder or a guide) with the desktop's handler.
        std::function<bool(const QUrl& url)> open_url;
        // The shortcut windows; true when a new shortcut was saved.
        std::function<bool(QWidget* parent)> hotkey;
        std::function<bool(QWidget* parent)> dj_key;
        std::function<bool(QWidget* parent)> tag_key;
    };

    SettingsDialog(Settings& settings, SettingsHooks hooks, int start_page = 0,
                   const edition::Profile& profile = edition::PROFILE);

    std::vector<PageEntry> _page_list() const;
    // Shows page i and refreshes it.
    void _show(int i);
    // An action for a button: runs `fn`, then refreshes the page on view; with `close` the
    // window is accepted first and nothing is refreshed. A throwing `fn` is logged and ends
    // that action only.
    std::function<void()> _run(std::function<void()> fn, bool close = false);
    // A switch bound to the flag setting `key`; each change stores a bool at once, then calls
    // `on_change` with it. Building the switch writes nothing.
    Toggle* _toggle(const QString& key, std::function<void(bool)> on_change = {});
    QString _version_text() const;

    // The page builders, in side-list order.
    Page* _decks();
    Page* _now();
    Page* _telegram();
    Page* _hebrew();
    Page* _library();
    Page* _sources();
    Page* _privacy();
    Page* _perf();
    Page* _general();

    Settings& settings;
    SettingsHooks h;
    edition::Profile profile;
    Choosers choose;
    QListWidget* nav = nullptr;
    QStackedWidget* stack = nullptr;
    std::vector<Page*> pages;
};

}  // namespace quarlo

namespace quarlo::settings_dialog {

// The window's style sheet; the shortcut windows use it too.
const QString& STYLE();
inline const QString CARD = QStringLiteral("#191714");

// A rounded box: a bold title, one sentence (may be empty) and its controls. Horizontal: words
// at the right, controls at the left; vertical: controls under the words.
QFrame* card(const QString& title, const QString& text, const QList<QWidget*>& controls = {}, bool vertical = false);
// A push button wired to `fn`; `kind` ("primary", "danger") becomes its object name. A trailing
// ellipsis is dropped: the window opens nothing that needs announcing.
QPushButton* button(const QString& text, std::function<void()> fn, const QString& kind = {});
// The label text of a block: a right-to-left mark before `text`.
QString rtl(const QString& text);

// Start with the computer lives in the top floor; it installs these at start. Empty: the switch
// only stores the setting.
struct AutostartPort {
    std::function<void(bool enabled)> apply;
    std::function<void()> open_store_startup_settings;
};
AutostartPort& autostart();

// Opens the window on page `page`, in front, and returns when it has closed.
void open_settings(Settings& settings, const SettingsHooks& hooks, int page = 0);

}  // namespace quarlo::settings_dialog
