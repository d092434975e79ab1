/*
 * Turns shortcut text into a set of modifier bits plus one key word, and derives from that form
 * the stored text, the shown label, the Windows codes and the verdicts on a shortcut. Text enters
 * through the strict reader, which rejects what it does not know, and the public functions reach
 * it through a parser that puts the default in place of rejected text. Key presses from Qt take a
 * separate path that applies the same modifier rule and ends in the same canonical text. The
 * tables are constant and built on first use, so the calls need no order.
 */
#include "os/hotkeys.h"

#include "core/settings.h"
#include "os/winutil.h"

#include <array>

namespace quarlo::hotkeys {
namespace {

struct ModWord {
    Modifier bit;
    QString word;
    QString shown;
    // Differs from `bit`: Ctrl is 1 in Modifier but 2 here, and Alt the other way round, so `mods`
    // cannot be handed to Windows as it is.
    int win_bit;
};

// The row order decides the order of modifiers in canonical texts and labels, so it must match
// MOD_ORDER.
const std::array<ModWord, 4>& mod_words() {
    static const std::array<ModWord, 4> words{{
        {Ctrl, QStringLiteral("ctrl"), QStringLiteral("Ctrl"), 2},
        {Alt, QStringLiteral("alt"), QStringLiteral("Alt"), 1},
        {Shift, QStringLiteral("shift"), QStringLiteral("Shift"), 4},
        {Cmd, QStringLiteral("cmd"), QStringLiteral("Win"), 8},
    }};
    return words;
}

bool is_function_key(const QString& key) {
    if (key.size() < 2 || key[0] != QLatin1Char('f')) return false;
    bool ok = false;
    const int n = key.mid(1).toInt(&ok);
    // Comparing with the rebuilt text rejects spellings that toInt accepts, such as "f05", which
    // reads as 5 but is not "f5".
    return ok && n >= 1 && n <= 12 && key == QStringLiteral("f") + QString::number(n);
}

// Case, spaces and empty pieces are forgiven: " Ctrl ++F" reads as ctrl and f. The last piece must
// be the key, so "f+ctrl" gives none.
std::optional<Shortcut> read(const QString& shortcut) {
    QStringList pieces;
    for (const QString& raw : shortcut.split(QLatin1Char('+'))) {
        const QString p = raw.trimmed().toLower();
        if (!p.isEmpty()) pieces << p;
    }
    if (pieces.isEmpty()) return std::nullopt;
    Shortcut s;
    s.key = pieces.takeLast();
    for (const QString& p : pieces) {
        bool known = false;
        for (const ModWord& m : mod_words())
            if (m.word == p) {
                // A repeated modifier sets the same bit again, so "ctrl+ctrl+f" equals "ctrl+f".
                s.mods |= m.bit;
                known = true;
            }
        if (!known) return std::nullopt;
    }
    if (!KEYS().contains(s.key)) return std::nullopt;
    // A key without a modifier would take that key from every program; only F-keys and Tab may.
    if (s.mods == 0 && !is_function_key(s.key) && s.key != QStringLiteral("tab")) return std::nullopt;
    return s;
}

QString join(const Shortcut& s) {
    QStringList parts;
    for (const ModWord& m : mod_words())
        if (s.has(m.bit)) parts << m.word;
    parts << s.key;
    return parts.join(QLatin1Char('+'));
}

}  // namespace

const QStringList& MOD_ORDER() {
    static const QStringList order{QStringLiteral("ctrl"), QStringLiteral("alt"), QStringLiteral("shift"), QStringLiteral("cmd")};
    return order;
}

// A new key word also needs a branch in from_qt, which does not consult this list, and a code in
// win_codes, whose last branch uses only the first character.
const QStringList& KEYS() {
    static const QStringList keys = [] {
        QStringList k{QStringLiteral("space"), QStringLiteral("tab")};
        for (char c = 'a'; c <= 'z'; ++c) k << QString(QLatin1Char(c));
        for (char c = '0'; c <= '9'; ++c) k << QString(QLatin1Char(c));
        for (int n = 1; n <= 12; ++n) k << QStringLiteral("f") + QString::number(n);
        return k;
    }();
    return keys;
}

Shortcut parse(const QString& shortcut) {
    if (auto s = read(shortcut)) return *s;
    // Comparing with DEFAULT ends the recursion: should DEFAULT itself be unreadable, the fixed
    // value below is returned.
    if (shortcut != DEFAULT) return parse(DEFAULT);
    return Shortcut{Ctrl, QStringLiteral("space")};
}

QString normal(const QString& shortcut) { return join(parse(shortcut)); }

QString label(const QString& shortcut) {
    const Shortcut s = parse(shortcut);
    QStringList parts;
    for (const ModWord& m : mod_words())
        if (s.has(m.bit)) parts << m.shown;
    parts << (s.key.size() > 1 ? s.key.left(1).toUpper() + s.key.mid(1) : s.key.toUpper());
    return parts.join(QLatin1Char('+'));
}

// For example, "ctrl+shift+f" gives {70, 6} and "f5" gives {116, 0}. The length check keeps the
// letter f apart from the function keys.
std::pair<int, int> win_codes(const QString& shortcut) {
    const Shortcut s = parse(shortcut);
    int vk;
    if (s.key == QStringLiteral("space")) vk = 32;
    else if (s.key == QStringLiteral("tab")) vk = 9;
    else if (s.key.size() > 1 && s.key[0] == QLatin1Char('f')) vk = 111 + s.key.mid(1).toInt();
    else vk = s.key.toUpper()[0].unicode();
    int bits = 0;
    for (const ModWord& m : mod_words())
        if (s.has(m.bit)) bits += m.win_bit;
    return {vk, bits};
}

std::optional<QString> from_qt(int key, Qt::KeyboardModifiers modifiers) {
    Shortcut s;
    if (modifiers & Qt::ControlModifier) s.mods |= Ctrl;
    if (modifiers & Qt::MetaModifier) s.mods |= Cmd;
    if (modifiers & Qt::AltModifier) s.mods |= Alt;
    if (modifiers & Qt::ShiftModifier) s.mods |= Shift;

    if (key == Qt::Key_Space) s.key = QStringLiteral("space");
    else if (key == Qt::Key_Tab || key == Qt::Key_Backtab) s.key = QStringLiteral("tab");  // Shift+Tab arrives as Backtab
    else if (key >= Qt::Key_A && key <= Qt::Key_Z) s.key = QString(QLatin1Char(char('a' + (key - Qt::Key_A))));
    else if (key >= Qt::Key_0 && key <= Qt::Key_9) s.key = QString(QLatin1Char(char('0' + (key - Qt::Key_0))));
    else if (key >= Qt::Key_F1 && key <= Qt::Key_F12) s.key = QStringLiteral("f") + QString::number(key - Qt::Key_F1 + 1);
    else return std::nullopt;

    // The same rule as in read(), so a recorded text parses back to the same shortcut instead of
    // falling to the default.
    if (s.mods == 0 && !is_function_key(s.key) && s.key != QStringLiteral("tab")) return std::nullopt;
    return join(s);
}

// Modifiers are compared as a whole set: "ctrl+c" has a phrase, "ctrl+shift+c" has none.
std::optional<QString> common_use(const QString& shortcut) {
    const Shortcut s = parse(shortcut);
    if (s.key == QStringLiteral("tab") && (s.mods == Alt || s.mods == Cmd)) return QStringLiteral("מעבר בין תוכנות פתוחות");
    if (s.mods == Ctrl) {
        static const std::array<std::pair<const char*, const char*>, 13> common{{
            {"c", "העתקה"},
            {"v", "הדבקה"},
            {"x", "גזירה"},
            {"z", "ביטול הפעולה האחרונה"},
            {"a", "בחירת הכול"},
            {"s", "שמירה"},
            {"f", "חיפוש בתוך תוכנה"},
            {"p", "הדפסה"},
            {"n", "חלון / מסמך חדש"},
            {"o", "פתיחת קובץ"},
            {"w", "סגירת חלון"},
            {"q", "יציאה מתוכנה"},
            {"t", "לשונית חדשה"},
        }};
        for (const auto& [key, phrase] : common)
            if (s.key == QLatin1String(key)) return QString::fromUtf8(phrase);
    }
    if (s.mods == Alt && s.key == QStringLiteral("f4")) return QStringLiteral("סגירת התוכנה שפתוחה");
    if (s.mods == Cmd) {
        static const std::array<std::pair<const char*, const char*>, 4> win{{
            {"d", "הצגת שולחן העבודה"},
            {"e", "פתיחת סייר הקבצים"},
            {"l", "נעילת המחשב"},
            {"r", "חלון 'הפעלה'"},
        }};
        for (const auto& [key, phrase] : win)
            if (s.key == QLatin1String(key)) return QString::fromUtf8(phrase);
    }
    return std::nullopt;
}

// Broken text passes, since it is judged as the default shortcut.
bool global_ok(const QString& shortcut) {
    const Shortcut s = parse(shortcut);
    return !(s.key == QStringLiteral("tab") && (s.mods == 0 || s.mods == Shift));
}

bool mac_input_switch_conflict(const QString&) { return false; }

// The stored text is returned unchanged, not normalised; only an empty one is replaced.
QString tag_key(const Settings& settings, const SysUtil& os) {
    const QString key = settings.text(os.rb_tag_setting().toStdString());
    return key.isEmpty() ? TAG_KEY_DEFAULT : key;
}

}  // namespace quarlo::hotkeys
