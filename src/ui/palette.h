#pragma once
// The search window's look and fixed numbers: the dark-and-gold palette (shared with the settings
// window and the deck-loading overlays), the window's style sheet, the result table's columns, the
// playlist sources' colours and symbols, and the marks and limits the window's views name.
// Everything here is fixed when the program is built; nothing reads a file or a setting.
#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <Qt>

namespace quarlo::ui {

// --- palette ---
inline const QString ACCENT = QStringLiteral("#D4A537");
inline const QString BG = QStringLiteral("#121110");
inline const QString FIELD = QStringLiteral("#1C1A17");
inline const QString LINE = QStringLiteral("#3A3428");
inline const QString GOLD_LINE = QStringLiteral("#6B5A34");
inline const QString TEXT = QStringLiteral("#EDE6D8");
inline const QString BRIGHT = QStringLiteral("#FFF4DE");
inline const QString CHAMP = QStringLiteral("#A8987A");
inline const QString MUTED = QStringLiteral("#7A6F5E");
inline const QString GOLD_SEL = QStringLiteral(
    "qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #FFE9A8, stop:0.45 #E8B84A, stop:1 #B8892A)");

// --- playlist sources ---
inline const QString SP_GREEN = QStringLiteral("#1ed760");
inline const QHash<QString, QString> SRC_COLOR = {
    {QStringLiteral("youtube"), QStringLiteral("#ff4e45")},
    {QStringLiteral("deezer"), QStringLiteral("#a238ff")},
    {QStringLiteral("spotify"), SP_GREEN}};
inline const QHash<QString, QString> SRC_ICON = {
    {QStringLiteral("youtube"), QStringLiteral("🔴")},
    {QStringLiteral("deezer"), QStringLiteral("🟣")},
    {QStringLiteral("spotify"), QStringLiteral("🟢")}};
inline const QHash<QString, QString> SRC_LABEL = {
    {QStringLiteral("youtube"), QStringLiteral("יוטיוב")},
    {QStringLiteral("deezer"), QStringLiteral("Deezer")},
    {QStringLiteral("spotify"), QStringLiteral("ספוטיפיי")}};
inline const QHash<QString, QString> SRC_SYMBOL = {
    {QStringLiteral("youtube"), QStringLiteral("▶")},
    {QStringLiteral("deezer"), QStringLiteral("♪")},
    {QStringLiteral("spotify"), QStringLiteral("♫")}};
// The order in which the source buttons stand in the top row.
inline const QStringList SRC_KEYS = {QStringLiteral("youtube"), QStringLiteral("deezer"), QStringLiteral("spotify")};

// --- other colours, roles and marks ---
inline const QColor LOW_Q_COLOR{0xff, 0x8a, 0x4c};
inline const QColor TG_COLOR{0x7f, 0xb2, 0xff};
inline const QColor WORLD_COLOR{0x9a, 0xa4, 0xb8};
// How a key cell's key fits the song playing now: 2 the same key, 1 a harmonic match.
inline constexpr int KEY_MATCH_ROLE = Qt::UserRole + 1;
inline const QString PREP_MARK = QStringLiteral("✓ ");
inline constexpr int MATCH_BPM = 5;
inline constexpr int NEW_DAYS = 30;
inline const QString MOD = QStringLiteral("Ctrl+");
// Windows virtual-key codes of the letters the Ctrl combinations use, so they work in any layout.
inline const QHash<QString, int> NATIVE_KEYS = {
    {QStringLiteral("A"), 65}, {QStringLiteral("Z"), 90}, {QStringLiteral("D"), 68}};

// The deck numbers the load keys ask for: 0 deck A, 1 deck B, PREP the preparation list.
inline constexpr int PREP = 2;

// Generic words of song titles, which matching playlist songs against the library sets apart.
inline const QSet<QString> GENERIC = {
    QStringLiteral("intro"), QStringLiteral("extended"), QStringLiteral("original"), QStringLiteral("radio"),
    QStringLiteral("remix"), QStringLiteral("mix"), QStringLiteral("edit"), QStringLiteral("version"),
    QStringLiteral("live"), QStringLiteral("cover"), QStringLiteral("outro"), QStringLiteral("set"),
    QStringLiteral("רמיקס"), QStringLiteral("רמיקסים"), QStringLiteral("מיקס"), QStringLiteral("סט"),
    QStringLiteral("קאבר")};

// --- result table ---
// Column titles; the header is always rebuilt from a copy, never from this list changed in place.
inline const QStringList COLS = {QStringLiteral("שיר"),     QStringLiteral("BPM"),   QStringLiteral("סולם"),
                                 QStringLiteral("ניגונים"), QStringLiteral("פורמט"), QStringLiteral("גודל")};
enum Column { COL_SONG = 0, COL_BPM = 1, COL_KEY = 2, COL_PLAYS = 3, COL_FORMAT = 4, COL_SIZE = 5, COL_COUNT = 6 };
// Widths of the fixed columns 1 to 5; column 0 takes the rest. The format column holds a
// low-quality mark, the format and its bitrate ("⚠ MP3 128") whole.
inline constexpr int COL_WIDTHS[COL_COUNT] = {0, 60, 60, 70, 104, 70};
inline constexpr int ROW_HEIGHT = 30;
// The header titles' font size and side padding, as STYLE's QHeaderView::section rule sets them.
inline constexpr int HEADER_FONT_PX = 12;
inline constexpr int HEADER_PADDING_PX = 8;

// The window's style sheet.
const QString& STYLE();
// The style sheet of one playlist-source button in its source's colour.
QString source_button_style(const QString& colour);

}  // namespace quarlo::ui
