#pragma once
// The fault report's parts without windows: the picture of every screen, its JPEG text, the
// scrubbed end of the log, the technical facts and the body sent to the maker's server.
#include <QImage>
#include <QRect>
#include <QString>
#include <nlohmann/json.hpp>
#include <functional>
#include <optional>
#include <vector>

namespace quarlo {
class Settings;
}

namespace quarlo::bug_report {

using Json = nlohmann::ordered_json;

inline constexpr int LOG_LINES = 600;
// The settings copied into the technical facts, in this order.
extern const std::vector<const char*> SETTINGS_SHOWN;
// Longest piece of the log's end that is read: far beyond 600 ordinary lines, and a bound for a
// log of one endless line.
inline constexpr qint64 LOG_READ_LIMIT = 4 * 1024 * 1024;
// Widest picture sent.
inline constexpr int MAX_WIDTH = 2560;
inline const QString NO_LOG = QStringLiteral("(אין יומן)");

// One screen as the windowing system lists it: geometry in device-independent pixels.
struct Screen {
    QString name;
    QRect geometry;
    double scale = 1.0;
    bool primary = false;
};
std::vector<Screen> screens();

// Where each screen goes on the picture of all screens: the union of the screens at the largest
// pixel ratio; what no screen covers stays black.
struct Canvas {
    QSize size;
    std::vector<QRect> targets;  // one per screen, in the screens' order
};
Canvas canvas_for(const std::vector<Screen>& screens);

// The picture of all screens, at most MAX_WIDTH wide; none (logged) when any screen cannot be
// taken. `grab` takes one screen's physical pixels (the OS layer's grab_screen when not given).
using Grab = std::function<QImage(const QRect& physical)>;
std::optional<QImage> grab_all_screens(const std::vector<Screen>& screens, const Grab& grab);
std::optional<QImage> grab_all_screens();

// The image as JPEG of quality 82 in base64; empty when encoding failed.
QString jpeg_b64(const QImage& img);

// The last LOG_LINES lines of the log file, bad bytes as U+FFFD, line ends as "\n", scrubbed;
// NO_LOG when it cannot be read.
QString log_tail(const QString& path);
QString log_tail();

Json tech_info(const Settings& settings, const std::vector<Screen>& screens);
Json tech_info(const Settings& settings);

// The words as sent: trimmed, at most 2000 code points.
QString words(const QString& text);
// The body of one report; "image" only with a picture that encoded.
Json body(const QString& text, const Settings& settings, const std::optional<QImage>& shot);

// Sends one body to "/v1/bug" (90 s); the empty text when the server took it, else the error
// code. Blocks: worker threads only. Never throws.
QString send(const Json& body);

}  // namespace quarlo::bug_report
