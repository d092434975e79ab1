/*
 * Turns values into the texts of the search window and works out the window's saved size, its
 * position and its input tests. Numbers pass through one rounding helper, so they round alike
 * wherever they appear. Mixed Hebrew and Latin lines carry invisible direction marks that keep
 * their pieces in reading order. Stored settings are checked and limited before they become a
 * size, and a saved position is matched against the screens before it is used.
 */
#include "ui/formats.h"

#include "text/counts.h"
#include "text/keys.h"
#include "ui/palette.h"

#include <QKeyEvent>
#include <QStringList>
#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quarlo::ui {

namespace {

// printf's fixed notation: the decimal nearest to the binary value, exact halves to the even
// digit, which is how the window's numbers are written.
QString fixed(double x, int digits) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", digits, x);
    return QString::fromLatin1(buf);
}

const QString LRI = QStringLiteral("\u2066");
const QString PDI = QStringLiteral("\u2069");
const QString RLM = QStringLiteral("\u200F");

// The two marks wrap a left-to-right run, so the Hebrew around it cannot reorder something like
// "Shift+↓".
QString isolated(const QString& s) { return LRI + s + PDI; }

}  // namespace

QString short_number(std::optional<std::int64_t> n) {
    if (!n) return {};
    const auto in_unit = [&](double unit, const QString& suffix) {
        QString s = fixed(double(*n) / unit, 1) + suffix;
        // The suffix is part of the search, so only a zero decimal at the end goes: 2,000 becomes
        // "2.0K" and then "2K", while 1,500 stays "1.5K".
        s.replace(QStringLiteral(".0") + suffix, suffix);
        return s;
    };
    if (*n >= 1'000'000) return in_unit(1'000'000.0, QStringLiteral("M"));
    if (*n >= 1'000) return in_unit(1'000.0, QStringLiteral("K"));
    return QString::number(*n);
}

// An absent size and a size of zero both give an empty text. A tiny file never reads "0KB": 300
// bytes round to 0 and are raised to 1.
QString size_text(std::optional<std::int64_t> n) {
    if (!n || *n == 0) return {};
    const double mb = double(*n) / 1'048'576.0;
    // Under a twentieth of a megabyte one decimal reads "0.0MB", as if the file were empty.
    if (mb < 0.05) return whole(std::max(1.0, std::nearbyint(double(*n) / 1024.0))) + QStringLiteral("KB");
    return fixed(mb, mb < 10 ? 1 : 0) + QStringLiteral("MB");
}

bool mostly_hebrew(const QString& text) {
    int hebrew = 0, latin = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u >= 0x05D0 && u <= 0x05EA) ++hebrew;
        else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) ++latin;
    }
    // Only letters count, not digits or signs. A tie, including a text with no letters at all, is
    // not Hebrew.
    return hebrew > latin;
}

QString whole(double x) { return fixed(x, 0); }

QString bpm_text(double bpm) { return bpm != 0.0 ? whole(bpm) : QString(); }

QString grouped(std::int64_t n) {
    const bool negative = n < 0;
    // Negating as unsigned gives the right magnitude even for the lowest 64-bit value, whose
    // signed negation would overflow.
    QString digits = QString::number(negative ? quint64(0) - quint64(n) : quint64(n));
    // Working from the right keeps the remaining positions valid: 1234567 becomes 1234,567 and
    // then 1,234,567.
    for (qsizetype i = digits.size() - 3; i > 0; i -= 3) digits.insert(i, QLatin1Char(','));
    return negative ? QLatin1Char('-') + digits : digits;
}

QString escaped(const QString& text) { return text.toHtmlEscaped(); }

QString status_text(std::int64_t songs, bool scanning, std::int64_t scanned, std::optional<TelegramCounts> tg) {
    const QString song_count = songs == 1 ? QStringLiteral("שיר אחד") : grouped(songs) + QStringLiteral(" שירים");
    QString text = scanning ? QStringLiteral("סורק את המחשב… ") +
                                  (scanned == 1 ? QStringLiteral("קובץ אחד") : grouped(scanned) + QStringLiteral(" קבצים")) +
                                  QStringLiteral("  |  ") + song_count
                            : song_count;
    if (tg) {
        text += QStringLiteral("  |  טלגרם: ") + grouped(tg->songs);
        // Loading takes precedence when both flags are set.
        if (tg->loading) text += QStringLiteral(" (נטען…)");
        else if (tg->syncing) text += QStringLiteral(" (מסנכרן…)");
    }
    return text;
}

QString hint_text(bool swap, const std::array<QString, 2>& decks, const QString& prep) {
    // A swap exchanges only the arrows; the deck names keep their order in the line.
    const QString first_arrow = swap ? QStringLiteral("→") : QStringLiteral("←");
    const QString second_arrow = swap ? QStringLiteral("←") : QStringLiteral("→");
    const QStringList parts = {
        isolated(QStringLiteral("↑ ↓")) + QStringLiteral(" בחירה"),
        isolated(QStringLiteral("Shift+") + first_arrow) + QStringLiteral(" לדק ") + isolated(decks[0]),
        isolated(QStringLiteral("Shift+") + second_arrow) + QStringLiteral(" לדק ") + isolated(decks[1]),
        isolated(QStringLiteral("Shift+↓")) + QStringLiteral(" סימון"),
        isolated(QStringLiteral("Shift+↑")) + QStringLiteral(" ל-") + prep,
        isolated(QStringLiteral("Enter")) + QStringLiteral(" הורדה 📥"),
        isolated(QStringLiteral("Tab")) + QStringLiteral(" ★ / 🌍 / 🎯"),
        isolated(MOD + QStringLiteral("Z")) + QStringLiteral(" 📌"),
        isolated(QStringLiteral("Esc")) + QStringLiteral(" סגירה"),
    };
    // The leading mark is the first strong character, so a layout that takes its direction from
    // the text runs right to left.
    return RLM + parts.join(QStringLiteral("  ·  "));
}

QString count_label(const RowCounts& c, bool has_telegram, bool shopping_list) {
    const QString& title = COLS[COL_SONG];
    if (c.rows == 0) return title;
    if (c.playlists)
        return QStringLiteral("פלייליסט  ·  ") + QString::number(c.rows) + QStringLiteral(" ברשימה");
    QStringList parts = {counts::of(c.rows, QStringLiteral("שיר אחד"), QStringLiteral("שירים")) + QStringLiteral(" ברשימה"),
                         QStringLiteral("💻 ") + QString::number(c.local) + QStringLiteral(" במחשב")};
    if (has_telegram) parts << QStringLiteral("📥 ") + QString::number(c.telegram) + QStringLiteral(" בטלגרם");
    // Rows that are neither local nor on Telegram: 10 rows with 6 local and 3 on Telegram leave 1.
    // Telegram rows are subtracted even when their own part is not shown.
    const std::int64_t other = c.rows - c.local - c.telegram;
    if (other != 0)
        parts << QString::number(other) + QLatin1Char(' ') +
                     (shopping_list ? QStringLiteral("חסרים") : QStringLiteral("רעיונות"));
    return title + QStringLiteral("  ·  ") + parts.join(QStringLiteral(" · "));
}

QString fitted_title(const QString& title, const QFontMetrics& fm, int width) {
    if (fm.horizontalAdvance(title) <= width) return title;
    // A mark after the ellipsis keeps it on the right-to-left side: at the paragraph's end it would
    // otherwise follow the header's own left-to-right direction and stand before the title.
    // The cut is measured whole, as it is drawn: a scaled font's rounding can make the cutter's
    // own answer a pixel or two wider than asked.
    QString cut;
    // Each try gives up as many pixels as the last one was over: with a width of 100, a cut
    // measuring 103 is tried again at 97. The room shrinks every time, so the loop ends, with an
    // empty text if even room 0 does not fit.
    for (int room = std::max(width, 0);; ) {
        cut = fm.elidedText(title, Qt::ElideRight, room);
        if (cut.isEmpty()) return cut;
        cut += RLM;
        const int over = fm.horizontalAdvance(cut) - width;
        if (over <= 0 || room == 0) return over <= 0 ? cut : QString();
        room = std::max(room - over, 0);
    }
}

QString day_label(long long days) {
    // A negative age, from a date in the future, also counts as today.
    if (days <= 0) return QStringLiteral("🆕 היום");
    if (days == 1) return QStringLiteral("🆕 אתמול");
    return QStringLiteral("🆕 לפני ") + QString::number(days) + QStringLiteral(" ימים");
}

QString bpm_key_html(double bpm, const QString& key) {
    // A key without colours of its own is still shown, in plain bold. Either way it is escaped,
    // because the result is read as HTML.
    const auto colours = key.isEmpty() ? std::nullopt : keys::key_soft_hex(key);
    QStringList parts;
    if (bpm != 0.0)
        parts << QStringLiteral("<span style='color:") + BRIGHT + QStringLiteral("'>") + LRI + whole(bpm) +
                     QStringLiteral(" BPM") + PDI + QStringLiteral("</span>");
    if (colours)
        parts << QStringLiteral("<span style='background-color:") + colours->background + QStringLiteral("; color:") +
                     colours->text + QStringLiteral("'><b>&nbsp;") + LRI + escaped(key) + PDI +
                     QStringLiteral("&nbsp;</b></span>");
    else if (!key.isEmpty())
        parts << QStringLiteral("<b>") + escaped(key) + QStringLiteral("</b>");
    // Returning here keeps the leading spaces from standing alone when there is neither a tempo
    // nor a key.
    if (parts.isEmpty()) return {};
    return QStringLiteral("&nbsp;&nbsp;&nbsp;") + parts.join(QStringLiteral("&nbsp;&nbsp;"));
}

std::optional<QPoint> stored_pair(const nlohmann::ordered_json& v) {
    // The order matters: type and length are checked before the elements are read, so malformed
    // settings give no pair instead of an exception.
    if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) return std::nullopt;
    // Whole values toward zero, as int() takes them.
    const auto whole_of = [](const nlohmann::ordered_json& n) -> long long {
        if (n.is_number_integer()) return n.get<long long>();
        const double d = n.get<double>();
        // The limits come before the cast, since converting a double outside the target's range is
        // undefined. Within them the fraction is dropped: 12.9 gives 12 and -12.9 gives -12.
        return d > 2e9 ? 2'000'000'000LL : d < -2e9 ? -2'000'000'000LL : static_cast<long long>(d);
    };
    // Integers skipped the limits above, so they are clamped here. Two billion fits an int and
    // leaves room for the small offsets that home_position adds.
    const long long x = std::clamp(whole_of(v[0]), -2'000'000'000LL, 2'000'000'000LL);
    const long long y = std::clamp(whole_of(v[1]), -2'000'000'000LL, 2'000'000'000LL);
    return QPoint(int(x), int(y));
}

QSize saved_size(const nlohmann::ordered_json& popup_size) {
    const auto p = stored_pair(popup_size);
    if (!p) return DEFAULT_SIZE;
    // Each side is raised to its minimum separately; there is no upper limit here.
    return {std::max(MIN_SIZE.width(), p->x()), std::max(MIN_SIZE.height(), p->y())};
}

QPoint home_position(std::optional<QPoint> saved, const std::vector<QRect>& screens, const QRect& pointer_screen,
                     QSize size) {
    const long long w = size.width(), h = size.height();
    const auto centred_x = [&](const QRect& g) { return g.x() + floor_div(g.width() - w, 2); };
    if (saved) {
        // A point slightly inside the window picks the screen, so a corner just beyond a screen's
        // edge still finds it. If no screen holds the point, as when a monitor is gone, the
        // pointer's screen is used.
        const QPoint probe(saved->x() + 40, saved->y() + 20);
        for (const QRect& g : screens) {
            if (!g.contains(probe)) continue;
            // Only the height is remembered; across, the window is always centred. On a screen
            // from 0 to 1080, a window 400 high saved at 900 moves up to 676. The outer max lets
            // the top edge win when the window is taller than the screen.
            const long long y = std::max<long long>(g.y(), std::min<long long>(saved->y(), g.y() + g.height() - h - 4));
            return QPoint(int(centred_x(g)), int(y));
        }
    }
    const QRect& g = pointer_screen;
    return QPoint(int(centred_x(g)), int(g.y() + g.height() - h - 16));
}

// The band along each border is about 8 pixels: at a width of 400, x = 7 is on the left edge and x
// = 393 on the right, but 8 and 392 are on neither. A corner returns two edges together.
Qt::Edges press_edges(QPoint p, QSize size) {
    constexpr int m = 8;
    Qt::Edges edges;
    if (p.x() < m) edges |= Qt::LeftEdge;
    if (p.x() > size.width() - m) edges |= Qt::RightEdge;
    if (p.y() < m) edges |= Qt::TopEdge;
    if (p.y() > size.height() - m) edges |= Qt::BottomEdge;
    return edges;
}

bool is_combo(const QKeyEvent& ev, const QString& letter) {
    // Other modifiers are not looked at, so Ctrl+Shift with the letter matches too.
    if (!(ev.modifiers() & Qt::ControlModifier)) return false;
    // The offset from A works for capital Latin letters only: "Z" is 25 places on, which gives
    // Qt::Key_Z.
    if (letter.size() == 1 && ev.key() == Qt::Key_A + (letter[0].unicode() - u'A')) return true;
    // Under a Hebrew keyboard layout key() may not be the Latin letter, so the platform's own key
    // code is compared as well. A letter missing from the table is compared as -1.
    return int(ev.nativeVirtualKey()) == NATIVE_KEYS.value(letter, -1);
}

}  // namespace quarlo::ui
