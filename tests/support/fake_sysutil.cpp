#include "support/fake_sysutil.h"

#include "core/djsoft.h"
#include "os/sysutil.h"
#include "os/hotkeys.h"
#include "util/log.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {
QUARLO_LOGGER(lcFakeWinutil, "quarlo.winutil")
}

namespace quarlo::test {

FakeSysUtil::FakeSysUtil() {
    home = root.path() + QStringLiteral("/home/tester");
    local = home + QStringLiteral("/AppData/Local");
    roaming = home + QStringLiteral("/AppData/Roaming");
    executable = root.path() + QStringLiteral("/Program Files/DJ Sorvane/DJSorvane.exe");
    recycle_bin = root.path() + QStringLiteral("/Recycle Bin");
    QDir().mkpath(local);
    QDir().mkpath(roaming);
    QDir().mkpath(recycle_bin);
}

bool FakeSysUtil::already_running(const QString& name) {
    if (marks_held_elsewhere.count(name) || marks_held_here.count(name)) return true;
    marks_held_here.insert(name);
    return false;
}

bool FakeSysUtil::process_running(const QString& name_prefix) {
    ++process_walks;
    for (const QString& p : running)
        if (p.toLower().startsWith(name_prefix.toLower())) return true;
    std::lock_guard guard(mutex);
    for (const auto& [pid, program] : programs)
        if (program.image.toLower().startsWith(name_prefix.toLower())) return true;
    return false;
}

std::optional<QString> FakeSysUtil::startup_entry(const QString& name) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    auto it = startup_entries.find(name);
    if (it == startup_entries.end()) return std::nullopt;
    return it->second;
}

void FakeSysUtil::set_startup_entry(const QString& name, const QString& command_line) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    ++startup_writes;
    startup_entries[name] = command_line;
}

bool FakeSysUtil::remove_startup_entry(const QString& name) {
    if (startup_list_broken) throw std::runtime_error("start-up list unavailable");
    return startup_entries.erase(name) > 0;
}

std::optional<QString> FakeSysUtil::user_registry_text(const QString& key, const QString& name) {
    std::lock_guard guard(mutex);
    for (const auto& [where, value] : registry)
        if (where.first.compare(key, Qt::CaseInsensitive) == 0 && where.second.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

// --- Windows, foreground and capture ---------------------------------------------------------

WindowId FakeSysUtil::traktor_window() {
    std::lock_guard guard(mutex);
    ++window_walks;
    std::vector<winutil::WindowFacts> facts;
    for (const Window& w : windows) facts.push_back({w.id, w.title, {w.class_name}, w.process, w.visible, w.minimized});
    return winutil::find_dj_window(facts, djsoft::current());
}

QRect FakeSysUtil::window_rect(WindowId window) {
    std::lock_guard guard(mutex);
    for (const Window& w : windows)
        if (w.id == window) return w.rect;
    return {};
}

QRect FakeSysUtil::content_rect(WindowId window) {
    std::lock_guard guard(mutex);
    for (const Window& w : windows)
        if (w.id == window) return w.content.value_or(w.rect);
    return {};
}

std::optional<QRect> FakeSysUtil::visible_rect(WindowId window) {
    std::lock_guard guard(mutex);
    return winutil::clip_to_monitor(content_rect(window), monitors);
}

bool FakeSysUtil::traktor_in_front() {
    const WindowId w = traktor_window();
    return w && foreground_window() == w;
}

bool FakeSysUtil::dj_in_front() {
    std::lock_guard guard(mutex);
    return front_.answer(foreground, [this] { return traktor_in_front(); });
}

double FakeSysUtil::ui_scale(WindowId, double) {
    std::lock_guard guard(mutex);
    return monitor_scale.value_or(1.25);
}

QImage FakeSysUtil::grab_screen(const QRect& rect) {
    std::lock_guard guard(mutex);
    if (rect.width() <= 0 || rect.height() <= 0 || !screen_readable || screen.isNull()) return {};
    return screen.convertToFormat(QImage::Format_RGB32).copy(rect.translated(-screen_origin));
}

QImage FakeSysUtil::grab_window(WindowId window, const QRect& rect) {
    std::lock_guard guard(mutex);
    for (const Window& w : windows)
        if (w.id == window && !w.rect.isEmpty() && !w.drawing.isNull())
            return winutil::cut_window_picture(w.drawing, w.rect.topLeft(), rect);
    return {};
}

// --- Input -----------------------------------------------------------------------------------

void FakeSysUtil::pause(double seconds) {
    std::lock_guard guard(mutex);
    now += seconds;
}

QPoint FakeSysUtil::cursor_pos() {
    std::lock_guard guard(mutex);
    return cursor;
}

void FakeSysUtil::move_mouse(QPoint to) {
    std::lock_guard guard(mutex);
    if (failing_input.count(QStringLiteral("move"))) throw std::runtime_error("mouse move refused");
    cursor = to;
    input << QStringLiteral("move %1,%2").arg(to.x()).arg(to.y());
}

void FakeSysUtil::left_down() {
    std::lock_guard guard(mutex);
    if (failing_input.count(QStringLiteral("down"))) throw std::runtime_error("button press refused");
    input << QStringLiteral("left down");
}

void FakeSysUtil::left_up() {
    std::lock_guard guard(mutex);
    if (failing_input.count(QStringLiteral("up"))) throw std::runtime_error("button release refused");
    input << QStringLiteral("left up");
}

void FakeSysUtil::click(QPoint at) {
    if (std::lock_guard guard(mutex); failing_input.count(QStringLiteral("click"))) throw std::runtime_error("click refused");
    move_mouse(at);
    pause(0.03);
    left_down();
    pause(0.03);
    left_up();
}

void FakeSysUtil::press_keys(const QString& combo) {
    const std::vector<winutil::InputKey> keys = winutil::parse_combo(combo);
    std::lock_guard guard(mutex);
    if (failing_input.count(QStringLiteral("keys"))) throw std::runtime_error("keys refused");
    QStringList names;
    for (const auto& k : keys) {
        input << QStringLiteral("down ") + k.name;
        names << k.name;
        pause(0.02);
    }
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        input << QStringLiteral("up ") + it->name;
        pause(0.02);
    }
    // The focused field takes a paste.
    if (names == QStringList{QStringLiteral("ctrl"), QStringLiteral("v")})
        for (const auto& [format, bytes] : clipboard.formats)
            if (format == QStringLiteral("text/plain")) typed += QString::fromUtf8(bytes);
}

bool FakeSysUtil::wait_modifiers_up(double timeout) {
    std::lock_guard guard(mutex);
    const double deadline = now + timeout;
    while (now < deadline) {
        if (held_modifiers.empty()) return true;
        pause(0.02);
    }
    return false;
}

// --- Focus and clipboard ---------------------------------------------------------------------

WindowId FakeSysUtil::foreground_window() {
    std::lock_guard guard(mutex);
    return foreground;
}

void FakeSysUtil::set_foreground(WindowId window) {
    if (!window) return;
    std::lock_guard guard(mutex);
    brought_forward.push_back(window);
    foreground = window;
}

bool FakeSysUtil::is_own(WindowId window, QWidget& widget) {
    std::lock_guard guard(mutex);
    auto it = widget_windows.find(&widget);
    return window && it != widget_windows.end() && it->second == window;
}

void FakeSysUtil::activate_widget(QWidget& widget) {
    std::lock_guard guard(mutex);
    WindowId& id = widget_windows[&widget];
    if (!id) id = WindowId(0x10000 + widget_windows.size());  // a widget gets its native window when asked
    set_foreground(id);
}

QPoint FakeSysUtil::drag_source(QWidget& widget) {
    std::lock_guard guard(mutex);
    auto it = widget_windows.find(&widget);
    return winutil::drag_point(it == widget_windows.end() ? QRect() : window_rect(it->second));
}

std::optional<QString> FakeSysUtil::get_clipboard_text() {
    std::lock_guard guard(mutex);
    if (clipboard_busy > 0) {
        --clipboard_busy;
        return std::nullopt;
    }
    for (const auto& [format, bytes] : clipboard.formats)
        if (format == QStringLiteral("text/plain")) return QString::fromUtf8(bytes);
    return std::nullopt;
}

bool FakeSysUtil::set_clipboard_text(const QString& text) {
    std::lock_guard guard(mutex);
    if (clipboard_busy > 0) {
        --clipboard_busy;
        return false;
    }
    clipboard = {};
    if (clipboard_refuses) return false;
    clipboard.formats.emplace_back(QStringLiteral("text/plain"), text.toUtf8());
    return true;
}

std::optional<ClipboardContent> FakeSysUtil::clipboard_content() {
    std::lock_guard guard(mutex);
    if (clipboard_busy > 0) {
        --clipboard_busy;
        return std::nullopt;
    }
    return clipboard;
}

bool FakeSysUtil::set_clipboard_content(const ClipboardContent& content) {
    std::lock_guard guard(mutex);
    if (clipboard_busy > 0) {
        --clipboard_busy;
        return false;
    }
    clipboard = content;
    return true;
}

bool FakeSysUtil::paste_text(const QString& text) {
    return winutil::paste_through_clipboard(*this, text, [this](double s) { pause(s); });
}

// --- Processes, shortcuts and files ----------------------------------------------------------

std::optional<QVersionNumber> FakeSysUtil::traktor_version() {
    std::lock_guard guard(mutex);
    std::vector<winutil::TraktorVersions::Process> running;
    for (const auto& [pid, program] : programs) running.push_back({pid, program.image});
    return traktor_versions_.current(running, [this](qint64 pid) {
        ++version_reads;
        return programs.at(pid).version;
    });
}

bool FakeSysUtil::register_hotkey(const QString& shortcut, int hotkey_id) {
    const QString text = hotkeys::normal(shortcut);
    hotkey_calls << QStringLiteral("register %1 %2").arg(hotkey_id).arg(text);
    if (hotkeys_taken.count(text)) return false;
    for (const auto& [id, held] : hotkeys_held)
        if (id != hotkey_id && held == text) return false;
    hotkeys_held[hotkey_id] = text;
    return true;
}

void FakeSysUtil::unregister_hotkey(int hotkey_id) {
    hotkey_calls << QStringLiteral("unregister %1").arg(hotkey_id);
    hotkeys_held.erase(hotkey_id);
}

bool FakeSysUtil::is_hotkey_msg(const QByteArray& event_type, void* message, int hotkey_id) {
    return event_type == HOTKEY_EVENT && message && static_cast<const HotkeyMessage*>(message)->hotkey_id == hotkey_id;
}

bool FakeSysUtil::press_hotkey(int hotkey_id) {
    HotkeyMessage msg{hotkey_id};
    qintptr result = -1;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    return dispatcher && dispatcher->filterNativeEvent(HOTKEY_EVENT, &msg, &result);
}

void FakeSysUtil::reveal(const QString& path) {
    std::lock_guard guard(mutex);
    if (reveal_fails) throw std::runtime_error("the file manager cannot be started");
    revealed << path;
}

bool FakeSysUtil::make_shortcut(const QString& link, const QString& target) {
    std::lock_guard guard(mutex);
    if (shortcuts_fail || !QFile::link(target, link)) return false;
    shortcuts << link + QStringLiteral(" -> ") + target;
    return true;
}

bool FakeSysUtil::trash(const QString& path) {
    std::lock_guard guard(mutex);
    QString reason;
    const QString abs = QFileInfo(path).absoluteFilePath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink()) {
        reason = QStringLiteral("No such file or directory");
    } else if (holders.count(path)) {
        reason = QStringLiteral("in use by another program");
    } else {
        for (const QString& folder : folders_without_bin)
            if (abs == folder || abs.startsWith(folder + QLatin1Char('/'))) reason = QStringLiteral("no Recycle Bin on that drive");
    }
    if (reason.isEmpty()) {
        QString target = recycle_bin + QLatin1Char('/') + QFileInfo(path).fileName();
        for (int n = 2; QFileInfo::exists(target); ++n)
            target = recycle_bin + QLatin1Char('/') + QString::number(n) + QLatin1Char(' ') + QFileInfo(path).fileName();
        if (QDir().rename(path, target)) {
            trashed << path;
            return true;
        }
        reason = QStringLiteral("unknown");
    }
    qCWarning(lcFakeWinutil, "trash failed (code %d, aborted %s, %s): %s", 1, "false", qUtf8Printable(reason),
              qUtf8Printable(path));
    return false;
}

QStringList FakeSysUtil::locked_by(const QString& path) {
    std::lock_guard guard(mutex);
    auto it = holders.find(path);
    return it == holders.end() ? QStringList() : it->second.mid(0, 10);
}

bool FakeSysUtil::install_english_ocr() {
    std::lock_guard guard(mutex);
    ++ocr_install_requests;
    return ocr_install_accepted;
}

bool FakeSysUtil::start_detached(const QString& program, const QStringList& args) {
    std::lock_guard guard(mutex);
    if (start_fails) return false;
    started << winutil::command_line(program, args);
    return true;
}

FakeSysUtil& fake_os() {
    auto* f = dynamic_cast<FakeSysUtil*>(&sysutil());
    if (!f) throw std::logic_error("the fake OS layer is not installed");
    return *f;
}

}  // namespace quarlo::test
