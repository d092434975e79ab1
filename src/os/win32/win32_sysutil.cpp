#include "os/win32/win32_sysutil.h"

#include "core/djsoft.h"
#include "os/win32/win32_protector.h"
#include "os/hotkeys.h"
#include "util/log.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImage>
#include <QWidget>
#include <chrono>
#include <cstring>
#include <map>
#include <stdexcept>
#include <thread>

namespace {
QUARLO_LOGGER(lcWinutil, "quarlo.winutil")
}

namespace quarlo {

namespace win32 {

QString native_path(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const bool unc = p.startsWith(QStringLiteral("\\\\"));
    QString drive;
    if (p.size() >= 2 && p[1] == QLatin1Char(':')) {
        drive = p.left(2);
        p = p.mid(2);
    }
    const bool rooted = p.startsWith(QLatin1Char('\\'));
    QStringList out;
    for (const QString& part : p.split(QLatin1Char('\\'), Qt::SkipEmptyParts)) {
        if (part == QLatin1String(".")) continue;
        if (part == QLatin1String("..") && !out.isEmpty() && out.last() != QLatin1String("..")) {
            out.removeLast();
            continue;
        }
        if (part == QLatin1String("..") && rooted) continue;  // nothing above a root
        out << part;
    }
    QString joined = out.join(QLatin1Char('\\'));
    if (unc) return QStringLiteral("\\\\") + joined;
    if (rooted) joined.prepend(QLatin1Char('\\'));
    return drive + joined;
}

}  // namespace win32

namespace {

using namespace std::chrono;

QImage image_of(const win32::Pixels& p) {
    QImage img(p.width, p.height, QImage::Format_RGB32);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(img.scanLine(y), p.data.data() + static_cast<std::size_t>(y) * p.width, static_cast<std::size_t>(p.width) * 4);
    return img;
}

win32::Hwnd hwnd(WindowId w) { return w.value(); }

}  // namespace

Win32SysUtil::Win32SysUtil()
    : pause([](double s) { std::this_thread::sleep_for(duration<double>(s)); }),
      clock([] { return duration<double>(steady_clock::now().time_since_epoch()).count(); }),
      front_([this] { return clock(); }) {}

bool Win32SysUtil::already_running(const QString& name) {
    // A mutex that cannot be made at all lets the program run without it.
    return win32::hold_single_instance(win32::text(name)) == win32::Instance::OtherHolds;
}

bool Win32SysUtil::process_running(const QString& name_prefix) {
    const QString prefix = name_prefix.toLower();
    for (const auto& p : win32::processes())
        if (win32::qtext(p.image).toLower().startsWith(prefix)) return true;
    return false;
}

static QString folder(win32::KnownFolder f) {
    const auto p = win32::known_folder(f);
    return p ? win32::qtext(*p) : QString();
}

QString Win32SysUtil::home_folder() { return folder(win32::KnownFolder::Profile); }
QString Win32SysUtil::local_app_data() { return folder(win32::KnownFolder::LocalAppData); }
QString Win32SysUtil::roaming_app_data() { return folder(win32::KnownFolder::RoamingAppData); }

std::optional<QString> Win32SysUtil::user_registry_text(const QString& key, const QString& name) {
    const auto v = win32::user_registry_text(win32::text(key), win32::text(name));
    if (!v) return std::nullopt;
    return win32::qtext(*v);
}

static std::runtime_error run_key_error(const char* what, std::uint32_t code) {
    return std::runtime_error(std::string("start-with-the-computer list: cannot ") + what + " (error " + std::to_string(code) + ")");
}

std::optional<QString> Win32SysUtil::startup_entry(const QString& name) {
    std::uint32_t error = 0;
    const auto v = win32::run_entry(win32::text(name), error);
    if (error) throw run_key_error("read it", error);
    if (!v) return std::nullopt;
    return win32::qtext(*v);
}

void Win32SysUtil::set_startup_entry(const QString& name, const QString& command_line) {
    std::uint32_t error = 0;
    if (!win32::set_run_entry(win32::text(name), win32::text(command_line), error)) throw run_key_error("write it", error);
}

bool Win32SysUtil::remove_startup_entry(const QString& name) {
    std::uint32_t error = 0;
    const bool removed = win32::remove_run_entry(win32::text(name), error);
    if (error) throw run_key_error("change it", error);
    return removed;
}

QString Win32SysUtil::own_executable() { return win32::qtext(win32::own_executable()); }

QString Win32SysUtil::tray_place() const { return QStringLiteral("ליד השעון"); }

WindowId Win32SysUtil::traktor_window() {
    const DJApp& app = djsoft::current();
    std::map<win32::ProcessId, QString> images;
    bool listed = false;
    std::vector<winutil::WindowFacts> facts;
    for (const win32::WindowInfo& w : win32::top_windows()) {
        winutil::WindowFacts f;
        f.id = WindowId(w.hwnd);
        f.title = win32::qtext(w.title);
        f.classes = {win32::qtext(w.class_name)};
        f.visible = w.visible;
        f.minimized = w.minimized;
        // The process list is read only once a window looks like the DJ program's.
        if (f.visible && !f.minimized && f.title.toLower().startsWith(app.title_prefix)) {
            if (!listed) {
                for (const auto& p : win32::processes()) images[p.pid] = win32::qtext(p.image);
                listed = true;
            }
            if (auto it = images.find(w.pid); it != images.end()) f.process = it->second;
        }
        facts.push_back(std::move(f));
    }
    return winutil::find_dj_window(facts, app);
}

QRect Win32SysUtil::window_rect(WindowId window) {
    const auto r = win32::window_rect(hwnd(window));
    return r ? win32::qrect(*r) : QRect();
}

QRect Win32SysUtil::content_rect(WindowId window) {
    const auto r = win32::client_rect(hwnd(window));
    return r ? win32::qrect(*r) : QRect();
}

std::optional<QRect> Win32SysUtil::visible_rect(WindowId window) {
    const auto r = win32::client_rect(hwnd(window));
    if (!r) return std::nullopt;
    std::vector<QRect> monitors;
    if (const auto m = win32::monitor_rect(hwnd(window))) monitors.push_back(win32::qrect(*m));
    return winutil::clip_to_monitor(win32::qrect(*r), monitors);
}

bool Win32SysUtil::traktor_in_front() {
    const WindowId w = traktor_window();
    return w && foreground_window() == w;
}

bool Win32SysUtil::dj_in_front() {
    return front_.answer(foreground_window(), [this] { return traktor_in_front(); });
}

double Win32SysUtil::ui_scale(WindowId window, double) {
    const auto dpi = win32::monitor_dpi(hwnd(window));
    return dpi ? *dpi / 96.0 : 1.25;
}

QImage Win32SysUtil::grab_screen(const QRect& rect) {
    if (rect.width() <= 0 || rect.height() <= 0) return {};
    const auto p = win32::grab_screen(win32::rect(rect));
    return p ? image_of(*p) : QImage();
}

QImage Win32SysUtil::grab_window(WindowId window, const QRect& rect) {
    const auto r = win32::window_rect(hwnd(window));
    if (!r) return {};
    const auto p = win32::print_window(hwnd(window));
    if (!p) return {};
    return winutil::cut_window_picture(image_of(*p), QPoint(r->left, r->top), rect);
}

WindowId Win32SysUtil::foreground_window() { return WindowId(win32::foreground_window()); }

void Win32SysUtil::set_foreground(WindowId window) {
    if (window) win32::set_foreground(hwnd(window));
}

bool Win32SysUtil::is_own(WindowId window, QWidget& widget) {
    return window && window.value() == static_cast<quint64>(widget.winId());
}

void Win32SysUtil::activate_widget(QWidget& widget) { set_foreground(WindowId(static_cast<quint64>(widget.winId()))); }

QPoint Win32SysUtil::drag_source(QWidget& widget) {
    return winutil::drag_point(window_rect(WindowId(static_cast<quint64>(widget.winId()))));
}

std::optional<QVersionNumber> Win32SysUtil::traktor_version() {
    std::vector<winutil::TraktorVersions::Process> running;
    for (const auto& p : win32::processes()) running.push_back({p.pid, win32::qtext(p.image)});
    return traktor_versions_.current(running, [](qint64 pid) -> std::optional<QVersionNumber> {
        const auto path = win32::process_path(static_cast<win32::ProcessId>(pid));
        if (!path) return std::nullopt;
        const auto v = win32::file_version(*path);
        if (!v) return std::nullopt;
        return QVersionNumber((*v)[0], (*v)[1], (*v)[2]);
    });
}

bool Win32SysUtil::register_hotkey(const QString& shortcut, int hotkey_id) {
    const auto [vk, modifiers] = hotkeys::win_codes(shortcut);
    return win32::register_hotkey(hotkey_id, static_cast<std::uint32_t>(modifiers), static_cast<std::uint32_t>(vk));
}

void Win32SysUtil::unregister_hotkey(int hotkey_id) { win32::unregister_hotkey(hotkey_id); }

bool Win32SysUtil::is_hotkey_msg(const QByteArray& event_type, void* message, int hotkey_id) {
    return event_type == "windows_generic_MSG" && win32::is_hotkey_msg(message, hotkey_id);
}

void Win32SysUtil::reveal(const QString& path) {
    if (!win32::reveal(win32::text(win32::native_path(path))))
        throw std::runtime_error("cannot start the file manager for " + path.toStdString());
}

bool Win32SysUtil::trash(const QString& path) {
    const win32::TrashResult r = win32::trash(win32::text(win32::native_path(path)));
    // Success is what the disk shows: a call that reports success while the file is still there
    // counts as a failure.
    if (r.code == 0 && !r.aborted && !QFileInfo::exists(path)) return true;
    QString reason = win32::qtext(win32::move_refusal(win32::text(win32::native_path(path))));
    if (reason.isEmpty()) reason = QStringLiteral("unknown");
    qCWarning(lcWinutil, "trash failed (code %d, aborted %s, %s): %s", r.code, r.aborted ? "true" : "false",
              qUtf8Printable(reason), qUtf8Printable(path));
    return false;
}

bool Win32SysUtil::make_shortcut(const QString& link, const QString& target) {
    return win32::make_shortcut(win32::text(win32::native_path(link)), win32::text(win32::native_path(target)));
}

QStringList Win32SysUtil::locked_by(const QString& path) {
    QStringList names;
    for (const auto& n : win32::locked_by(win32::text(win32::native_path(path)))) {
        if (names.size() == 10) break;
        names << win32::qtext(n);
    }
    return names;
}

bool Win32SysUtil::install_english_ocr() { return win32::install_english_ocr(); }

bool Win32SysUtil::start_detached(const QString& program, const QStringList& args) {
    // One command line by the documented quoting rules: every argument arrives whole.
    const QString exe = win32::native_path(program);
    return win32::start_process(win32::text(exe), win32::text(winutil::command_line(exe, args)));
}

#ifdef _WIN32
std::unique_ptr<SysUtil> make_platform_sysutil() { return std::make_unique<Win32SysUtil>(); }

std::shared_ptr<Protector> make_platform_protector(const QString&) { return std::make_shared<Win32Protector>(); }

namespace os {
void last_resort_message(const QString& title, const QString& text) {
    if (!win32::error_box(win32::text(title), win32::text(text))) throw std::runtime_error("cannot show the message box");
}
}  // namespace os
#endif

}  // namespace quarlo
