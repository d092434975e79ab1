// Mouse, keys and the clipboard of the Windows backend.
#include "os/win32/win32_sysutil.h"

#include <chrono>

namespace quarlo {

namespace {

// Clipboard formats travel under MIME-like names: registered formats under Qt's own name for
// them, the system's numbered formats under their number.
const QString REGISTERED = QStringLiteral("application/x-qt-windows-mime;value=\"");
const QString NUMBERED = QStringLiteral("application/x-windows-clipboard-format;value=");

QString mime_of(const win32::ClipFormat& f) {
    if (!f.name.empty()) return REGISTERED + win32::qtext(f.name) + QLatin1Char('"');
    return NUMBERED + QString::number(f.id);
}

std::optional<win32::ClipFormat> format_of(const QString& mime, const QByteArray& bytes) {
    win32::ClipFormat f;
    f.data.assign(bytes.begin(), bytes.end());
    if (mime.startsWith(REGISTERED) && mime.endsWith(QLatin1Char('"')) && mime.size() > REGISTERED.size() + 1) {
        f.name = win32::text(mime.mid(REGISTERED.size(), mime.size() - REGISTERED.size() - 1));
        return f;
    }
    if (mime.startsWith(NUMBERED)) {
        bool ok = false;
        const uint id = mime.mid(NUMBERED.size()).toUInt(&ok);
        if (!ok || id == 0) return std::nullopt;
        f.id = id;
        return f;
    }
    // Plain text from another platform's copy: the system's Unicode text.
    if (mime == QLatin1String("text/plain")) {
        const std::u16string t = QString::fromUtf8(bytes).toStdU16String();
        const auto* b = reinterpret_cast<const std::uint8_t*>(t.c_str());
        f.id = win32::CF_UNICODETEXT_ID;
        f.data.assign(b, b + (t.size() + 1) * sizeof(char16_t));
        return f;
    }
    return std::nullopt;
}

}  // namespace

QPoint Win32SysUtil::cursor_pos() {
    const win32::Point p = win32::cursor_pos();
    return {p.x, p.y};
}

void Win32SysUtil::move_mouse(QPoint to) { win32::move_mouse({to.x(), to.y()}); }
void Win32SysUtil::left_down() { win32::left_down(); }
void Win32SysUtil::left_up() { win32::left_up(); }

void Win32SysUtil::click(QPoint at) {
    move_mouse(at);
    pause(0.03);
    left_down();
    pause(0.03);
    left_up();
}

void Win32SysUtil::press_keys(const QString& combo) {
    // Every part is checked before the first key moves.
    const std::vector<winutil::InputKey> keys = winutil::parse_combo(combo);
    for (const auto& k : keys) {
        win32::send_key(static_cast<std::uint16_t>(k.send_vk), false);
        pause(0.02);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        win32::send_key(static_cast<std::uint16_t>(it->send_vk), true);
        pause(0.02);
    }
}

bool Win32SysUtil::wait_modifiers_up(double timeout) {
    const double deadline = clock() + timeout;
    while (clock() < deadline) {
        if (!win32::key_down(0x11) && !win32::key_down(0x10) && !win32::key_down(0x12)) return true;
        pause(0.02);
    }
    return false;
}

std::optional<QString> Win32SysUtil::get_clipboard_text() {
    const auto t = win32::clipboard_text();
    if (!t) return std::nullopt;
    return win32::qtext(*t);
}

bool Win32SysUtil::set_clipboard_text(const QString& text) { return win32::set_clipboard_text(win32::text(text)); }

std::optional<ClipboardContent> Win32SysUtil::clipboard_content() {
    const auto all = win32::clipboard_formats();
    if (!all) return std::nullopt;
    ClipboardContent c;
    for (const win32::ClipFormat& f : *all)
        c.formats.emplace_back(mime_of(f), QByteArray(reinterpret_cast<const char*>(f.data.data()), static_cast<qsizetype>(f.data.size())));
    return c;
}

bool Win32SysUtil::set_clipboard_content(const ClipboardContent& content) {
    std::vector<win32::ClipFormat> formats;
    for (const auto& [mime, bytes] : content.formats)
        if (auto f = format_of(mime, bytes)) formats.push_back(std::move(*f));
    return win32::set_clipboard_formats(formats);
}

bool Win32SysUtil::paste_text(const QString& text) { return winutil::paste_through_clipboard(*this, text, pause); }

}  // namespace quarlo
