#pragma once
// The search window's texts and numbers as pure functions of plain values: counts and sizes
// written short, the status, hint and song-column titles, the day labels of new songs, the BPM and
// key markup of the song-now line, the stored size and place of the window, and the keys that the
// window recognises in any keyboard layout. None of them touches a widget or any state.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QFontMetrics>
#include <QString>
#include <QtGui/qwindowdefs.h>
#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

class QKeyEvent;

namespace quarlo::ui {

// Floor division and modulo as the window's rules write them: toward minus infinity, the
// remainder taking the divisor's sign.
constexpr long long floor_div(long long a, long long b) {
    const long long q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}
constexpr long long floor_mod(long long a, long long b) { return a - floor_div(a, b) * b; }

// A count written short for a follower count: "999", "1.2K", "1000K", "2.5M"; "" for none.
QString short_number(std::optional<std::int64_t> n);
// A file size in megabytes of 1,048,576 bytes: "5.0MB" below 10 MB, "12MB" from there; "" for
// none or 0.
QString size_text(std::optional<std::int64_t> n);
// True when the text has strictly more Hebrew letters (א to ת) than ASCII letters.
bool mostly_hebrew(const QString& text);
// A number with the nearest whole value, halves to the even one ("%.0f"): 127.6 gives "128".
QString whole(double x);
// A BPM cell: the whole tempo, or "" for no tempo.
QString bpm_text(double bpm);
// Decimal with a comma between groups of three digits: 12345 gives "12,345".
QString grouped(std::int64_t n);
// Text made safe to stand inside rich text.
QString escaped(const QString& text);

// --- status and hint lines ---
struct TelegramCounts {
    std::int64_t songs = 0;
    bool loading = false;
    bool syncing = false;
};
// The normal status: the library's song count (with the scan's progress while it runs) and, for a
// configured Telegram source, its song count and state.
QString status_text(std::int64_t songs, bool scanning, std::int64_t scanned, std::optional<TelegramCounts> tg);
// The key-hint line for the DJ program's two deck names and its preparation list.
QString hint_text(bool swap, const std::array<QString, 2>& decks, const QString& prep);

// What the song column's title counts.
struct RowCounts {
    std::int64_t rows = 0;
    std::int64_t local = 0;
    std::int64_t telegram = 0;
    bool playlists = false;  // some row is an online playlist
};
QString count_label(const RowCounts& c, bool has_telegram, bool shopping_list);

// The song column's title cut to `width` pixels of `fm` at its end, so that it keeps its start;
// the ellipsis stays at the end a Hebrew reader reaches last.
QString fitted_title(const QString& title, const QFontMetrics& fm, int width);

// The day label of a new song that arrived `days` calendar days before today.
QString day_label(long long days);

// The BPM and key markup after a song's name on the song-now line ("" when it has neither).
QString bpm_key_html(double bpm, const QString& key);

// --- the window's stored size and place ---
inline constexpr QSize DEFAULT_SIZE{960, 470};
inline constexpr QSize MIN_SIZE{620, 300};
// The narrowest the search box gets: about ten letters of its 21 px font besides its padding.
// Where the top row's buttons leave it less at MIN_SIZE (the full profile's source buttons), the
// window's own minimum grows instead.
inline constexpr int SEARCH_BOX_MIN_WIDTH = 140;
// Two numbers of a stored pair, by their whole values; none for anything else.
std::optional<QPoint> stored_pair(const nlohmann::ordered_json& v);
// The size to open with: the stored pair raised to the minimum, else the default.
QSize saved_size(const nlohmann::ordered_json& popup_size);
// Where the window of size `size` opens. `screens` are the available areas of the screens in the
// system's order; `pointer_screen` is the available area of the screen under the pointer (or of
// the primary screen).
QPoint home_position(std::optional<QPoint> saved, const std::vector<QRect>& screens, const QRect& pointer_screen,
                     QSize size);
// The edges a left press at `p` (window coordinates) resizes; none means a move.
Qt::Edges press_edges(QPoint p, QSize size);

// --- keys ---
// Ctrl with the letter "A", "Z" or "D", by key code or by the physical key in any layout.
bool is_combo(const QKeyEvent& ev, const QString& letter);

}  // namespace quarlo::ui
