#pragma once
// The shortcut text: how every keyboard shortcut of the program is stored, compared, shown and
// registered ("ctrl+shift+f", "f5", "tab"), and the rules that judge a shortcut before the user
// makes it one of the program's own. Pure functions over constant tables; a text that is not a
// valid shortcut never fails, it reads as the default shortcut. Last, the Rekordbox Tag List key
// as the settings hold it.
#include <QString>
#include <QStringList>
#include <QtCore/qnamespace.h>
#include <optional>
#include <utility>

namespace quarlo {
class Settings;
class SysUtil;
}  // namespace quarlo

namespace quarlo::hotkeys {

// The default search shortcut, and what every broken text reads as.
inline const QString DEFAULT = QStringLiteral("ctrl+space");
// The default of the key that opens the search only while the DJ software is in front.
inline const QString DJ_KEY_DEFAULT = QStringLiteral("tab");
// The default of the key Rekordbox adds the selected songs to its Tag List with.
inline const QString TAG_KEY_DEFAULT = QStringLiteral("alt+l");

// The four modifier words in canonical order; "cmd" is the Windows key.
const QStringList& MOD_ORDER();
// The 50 key words: "space", "tab", "a".."z", "0".."9", "f1".."f12".
const QStringList& KEYS();

// Modifier bits of the parsed form.
enum Modifier : unsigned { Ctrl = 1, Alt = 2, Shift = 4, Cmd = 8 };

// The parsed form: a set of modifiers and one key word.
struct Shortcut {
    unsigned mods = 0;  // Modifier bits
    QString key;
    bool has(Modifier m) const { return (mods & m) != 0; }
    friend bool operator==(const Shortcut&, const Shortcut&) = default;
};

// Reads a shortcut text; a null, empty or broken text gives the parsed DEFAULT.
Shortcut parse(const QString& shortcut);
// The canonical text: modifiers in MOD_ORDER, then the key, joined by "+".
QString normal(const QString& shortcut);
// As the user reads it: "Ctrl+Space", "Ctrl+Shift+F", "Win+L", "F5".
QString label(const QString& shortcut);
// (Windows virtual-key code, modifier bits alt 1 / ctrl 2 / shift 4 / win 8).
std::pair<int, int> win_codes(const QString& shortcut);
// The canonical text of a key press in a recorder window; none while the press is not a usable
// shortcut (a modifier alone, a key outside the list, a letter without a modifier).
std::optional<QString> from_qt(int key, Qt::KeyboardModifiers modifiers);

// What Windows or nearly every program does with the combination, as a Hebrew noun phrase that
// follows the preposition ל; none when it has no common use.
std::optional<QString> common_use(const QString& shortcut);
// False for a bare Tab and Shift+Tab, which may not be the system-wide search shortcut.
bool global_ok(const QString& shortcut);
// Whether the system reserves the shortcut for switching the keyboard layout; no desktop this
// program runs on does.
bool mac_input_switch_conflict(const QString& shortcut);

// The Tag List key stored under the OS layer's setting name for it; the default when none is set.
QString tag_key(const Settings& settings, const SysUtil& os);

}  // namespace quarlo::hotkeys
