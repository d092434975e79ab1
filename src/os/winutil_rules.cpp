#include "os/winutil_rules.h"

#include "core/djsoft.h"

#include <algorithm>
#include <stdexcept>

namespace quarlo::winutil {

bool is_dj_window(const WindowFacts& w, const DJApp& app) {
    if (!w.id || !w.visible || w.minimized) return false;
    if (!w.title.toLower().startsWith(app.title_prefix)) return false;
    const bool class_ok = app.class_prefix.isEmpty() ||
                          std::any_of(w.classes.begin(), w.classes.end(),
                                      [&](const QString& c) { return c.startsWith(app.class_prefix); });
    if (!class_ok) return false;
    return !w.process.isEmpty() && w.process.toLower().startsWith(app.process.toLower());
}

WindowId find_dj_window(const std::vector<WindowFacts>& top_first, const DJApp& app) {
    for (const WindowFacts& w : top_first)
        if (is_dj_window(w, app)) return w.id;
    return {};
}

std::optional<QRect> clip_to_monitor(const QRect& window, const std::vector<QRect>& monitors) {
    const QRect* best = nullptr;
    qint64 best_area = -1, best_distance = -1;
    for (const QRect& m : monitors) {
        const QRect common = m.intersected(window);
        const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
        const qint64 dx = std::max({0, m.left() - window.right(), window.left() - m.right()});
        const qint64 dy = std::max({0, m.top() - window.bottom(), window.top() - m.bottom()});
        const qint64 distance = dx * dx + dy * dy;
        if (area > best_area || (area == 0 && best_area == 0 && distance < best_distance)) {
            best = &m;
            best_area = area;
            best_distance = distance;
        }
    }
    const QRect r = best ? window.intersected(*best) : window;
    if (r.width() > 200 && r.height() > 200) return r;
    return std::nullopt;
}

bool FrontCache::answer(WindowId foreground, const std::function<bool()>& in_front) {
    const double now = clock_();
    if (!fg_ || *fg_ != foreground || now - at_ > 2.0) {
        fg_ = foreground;
        at_ = now;
        dj_ = foreground ? in_front() : false;
    }
    return dj_;
}

const std::vector<InputKey>& input_keys() {
    static const std::vector<InputKey> keys = [] {
        std::vector<InputKey> k{
            {QStringLiteral("ctrl"), 0x11, 0xA2, 0x1D},
            {QStringLiteral("shift"), 0x10, 0xA0, 0x2A},
            {QStringLiteral("alt"), 0x12, 0xA4, 0x38},
            {QStringLiteral("backspace"), 0x08, 0x08, 0x0E},
            {QStringLiteral("escape"), 0x1B, 0x1B, 0x01},
            {QStringLiteral("enter"), 0x0D, 0x0D, 0x1C},
        };
        // Scan codes of the letters follow the keyboard's rows, not the alphabet.
        static const int letter_scan[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
                                            0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
        for (int i = 0; i < 26; ++i) k.push_back({QString(QLatin1Char(char('a' + i))), 'A' + i, 'A' + i, letter_scan[i]});
        for (int d = 0; d <= 9; ++d) k.push_back({QString::number(d), '0' + d, '0' + d, d == 0 ? 0x0B : 0x01 + d});
        return k;
    }();
    return keys;
}

std::vector<InputKey> parse_combo(const QString& combo) {
    std::vector<InputKey> out;
    for (const QString& part : combo.toLower().split(QLatin1Char('+'))) {
        const auto& keys = input_keys();
        auto it = std::find_if(keys.begin(), keys.end(), [&](const InputKey& k) { return k.name == part; });
        if (it == keys.end()) throw std::invalid_argument("unknown key '" + part.toStdString() + "' in " + combo.toStdString());
        out.push_back(*it);
    }
    return out;
}

QPoint drag_point(const QRect& window) {
    const qint64 left = window.x();
    const qint64 right = left + window.width();
    const qint64 sum = left + right;
    const qint64 x = sum >= 0 ? sum / 2 : -((-sum + 1) / 2);  // floor, also below zero
    return QPoint(int(x), window.y() + window.height() - 14);
}

bool is_blank(const QImage& picture) {
    const int w = picture.width(), h = picture.height();
    const int sx = std::max(1, w / 12), sy = std::max(1, h / 12);
    for (int x = 10; x < w; x += sx)
        for (int y = 10; y < h; y += sy)
            if ((picture.pixel(x, y) & 0xFFFFFFu) != 0) return false;
    return true;
}

QImage cut_window_picture(const QImage& whole, QPoint window_origin, const QRect& rect) {
    QImage cut = whole.convertToFormat(QImage::Format_RGB32).copy(rect.translated(-window_origin));
    if (cut.isNull() || is_blank(cut)) return {};
    return cut;
}

bool paste_through_clipboard(SysUtil& os, const QString& text, const std::function<void(double)>& pause) {
    // Busy now means nothing could be kept; typing anyway would lose what the user had copied.
    const std::optional<ClipboardContent> saved = os.clipboard_content();
    if (!saved) return false;
    if (!os.set_clipboard_text(text)) {
        os.set_clipboard_content(*saved);
        return false;
    }
    try {
        pause(0.03);
        os.press_keys(QStringLiteral("ctrl+v"));
        pause(0.25);  // the target reads the clipboard after the keys, sometimes much later
    } catch (...) {
        os.set_clipboard_content(*saved);
        throw;
    }
    os.set_clipboard_content(*saved);
    return true;
}

namespace {

QString quote_arg(const QString& arg) {
    if (!arg.isEmpty() && !arg.contains(QLatin1Char(' ')) && !arg.contains(QLatin1Char('\t')) &&
        !arg.contains(QLatin1Char('"')))
        return arg;
    QString out = QStringLiteral("\"");
    int slashes = 0;
    for (QChar c : arg) {
        if (c == QLatin1Char('\\')) {
            ++slashes;
            continue;
        }
        // Backslashes right before a quote (this one, or the closing one) are doubled.
        out += QString(c == QLatin1Char('"') ? slashes * 2 + 1 : slashes, QLatin1Char('\\'));
        slashes = 0;
        out += c;
    }
    out += QString(slashes * 2, QLatin1Char('\\'));
    return out + QLatin1Char('"');
}

}  // namespace

QString command_line(const QString& program, const QStringList& args) {
    QStringList parts{quote_arg(program)};
    for (const QString& a : args) parts << quote_arg(a);
    return parts.join(QLatin1Char(' '));
}

}  // namespace quarlo::winutil
