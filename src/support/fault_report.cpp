#include "support/fault_report.h"

#include "core/djsoft.h"
#include "core/folders.h"
#include "core/settings.h"
#include "os/sysutil.h"
#include "server/report.h"
#include "server/report_scrub.h"
#include "server/server.h"
#include "util/log.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <cmath>
#include <stdexcept>

QUARLO_LOGGER(lcBugDialog, "quarlo.bug_dialog")

namespace quarlo::bug_report {

const std::vector<const char*> SETTINGS_SHOWN{"auto_positions", "swap",         "pinned",    "deck_a",
                                              "deck_b",         "prep_pos",     "popup_size", "popup_pos",
                                              "broadcast_port", "report_tech"};

std::vector<Screen> screens() {
    std::vector<Screen> out;
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return out;
    const QScreen* primary = QGuiApplication::primaryScreen();
    for (const QScreen* s : QGuiApplication::screens())
        out.push_back({s->name(), s->geometry(), s->devicePixelRatio(), s == primary});
    return out;
}

Canvas canvas_for(const std::vector<Screen>& list) {
    QRect desk;
    double k = 0.0;
    for (const Screen& s : list) {
        desk = desk.united(s.geometry);
        k = std::max(k, s.scale);
    }
    Canvas c;
    c.size = QSize(int(desk.width() * k), int(desk.height() * k));
    for (const Screen& s : list) {
        const QRect& g = s.geometry;
        c.targets.emplace_back(int((g.x() - desk.x()) * k), int((g.y() - desk.y()) * k), int(g.width() * k),
                               int(g.height() * k));
    }
    return c;
}

std::optional<QImage> grab_all_screens(const std::vector<Screen>& list, const Grab& grab) {
    try {
        if (list.empty()) throw std::runtime_error("no screens");
        const Canvas plan = canvas_for(list);
        if (plan.size.isEmpty()) throw std::runtime_error("the screens cover nothing");
        // A canvas wider than MAX_WIDTH is drawn at the final width at once: each screen is
        // scaled once, instead of drawing the whole desktop and scaling it again.
        const double f = plan.size.width() > MAX_WIDTH ? double(MAX_WIDTH) / plan.size.width() : 1.0;
        const QSize size = f < 1.0 ? QSize(MAX_WIDTH, std::max(1, qRound(plan.size.height() * f))) : plan.size;
        QImage canvas(size, QImage::Format_RGB32);
        canvas.fill(QColor(0, 0, 0));
        {
            QPainter p(&canvas);
            for (size_t i = 0; i < list.size(); ++i) {
                const QRect& g = list[i].geometry;
                // The OS layer counts in physical pixels of the desktop.
                const QRect physical(g.topLeft(), (QSizeF(g.size()) * list[i].scale).toSize());
                QImage shot = grab(physical);
                if (shot.isNull())
                    throw std::runtime_error("screen " + list[i].name.toStdString() + " could not be taken");
                shot.setDevicePixelRatio(1.0);
                const QRect& t = plan.targets[i];
                const QPoint at(qRound(t.x() * f), qRound(t.y() * f));
                const QSize wanted(std::max(1, qRound(t.width() * f)), std::max(1, qRound(t.height() * f)));
                if (shot.size() != wanted) shot = shot.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
                p.drawImage(at, shot);
            }
        }
        return canvas;
    } catch (...) {
        log::error_current(lcBugDialog(), QStringLiteral("bug report: screenshot"));
        return std::nullopt;
    }
}

std::optional<QImage> grab_all_screens() {
    return grab_all_screens(screens(), [](const QRect& r) { return sysutil().grab_screen(r); });
}

QString jpeg_b64(const QImage& img) {
    QByteArray bytes;
    QBuffer buf(&bytes);
    if (!buf.open(QIODevice::WriteOnly) || img.isNull() || !img.save(&buf, "JPEG", 82)) return {};
    return QString::fromLatin1(bytes.toBase64());
}

namespace {

// The line ends in `bytes` (CR LF counts once, a lone CR or LF once).
int count_line_ends(const QByteArray& bytes) {
    int n = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') ++n;
        else if (bytes[i] == '\r' && (i + 1 >= bytes.size() || bytes[i + 1] != '\n')) ++n;
    }
    return n;
}

}  // namespace

QString log_tail(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return NO_LOG;
    const qint64 size = f.size();
    // Read back from the end, a block at a time, until the block holds more line ends than
    // lines wanted (the first line of the block may be cut), or the file or the bound ends.
    QByteArray tail;
    qint64 start = size;
    constexpr qint64 BLOCK = 64 * 1024;
    while (start > 0 && size - start < LOG_READ_LIMIT) {
        const qint64 from = std::max<qint64>(0, start - BLOCK);
        if (!f.seek(from)) return NO_LOG;
        const QByteArray block = f.read(start - from);
        if (block.size() != start - from) return NO_LOG;
        tail.prepend(block);
        start = from;
        if (count_line_ends(tail) > LOG_LINES) break;
    }
    QString text = QString::fromUtf8(tail);  // invalid sequences become U+FFFD
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList lines = text.split(QLatin1Char('\n'));
    // The piece after the last line end is a line only when it holds something.
    const bool open_end = !lines.isEmpty() && !lines.last().isEmpty();
    if (!open_end) lines.removeLast();
    // A block that did not reach the file's start begins inside a line: drop that piece.
    if (start > 0 && !lines.isEmpty()) lines.removeFirst();
    const qsizetype keep = std::min<qsizetype>(lines.size(), LOG_LINES);
    QString out;
    for (qsizetype i = lines.size() - keep; i < lines.size(); ++i) {
        out += lines[i];
        if (i + 1 < lines.size() || !open_end) out += QLatin1Char('\n');
    }
    return report::scrub(out);
}

QString log_tail() { return log_tail(folders::data_dir() + QStringLiteral("/log.txt")); }

Json tech_info(const Settings& settings, const std::vector<Screen>& list) {
    Json info = Json::object();
    info["version"] = report::VERSION.toStdString();
    info["system"] = report::system_text().toStdString();
    info["dj_software"] = djsoft::current().name.toStdString();
    Json shown = Json::array();
    for (const Screen& s : list) {
        Json one = Json::object();
        one["name"] = s.name.toStdString();
        one["geometry"] = Json::array({s.geometry.x(), s.geometry.y(), s.geometry.width(), s.geometry.height()});
        one["scale"] = s.scale;
        one["primary"] = s.primary;
        shown.push_back(std::move(one));
    }
    info["screens"] = std::move(shown);
    for (const char* key : SETTINGS_SHOWN) {
        try {
            info[key] = settings.value(key);
        } catch (...) {
            qCInfo(lcBugDialog).noquote() << QStringLiteral("bug report: setting %1 left out").arg(QLatin1String(key));
        }
    }
    return info;
}

Json tech_info(const Settings& settings) { return tech_info(settings, screens()); }

QString words(const QString& text) {
    const std::u32string u = text.trimmed().toStdU32String();
    return u.size() > 2000 ? QString::fromStdU32String(u.substr(0, 2000)) : text.trimmed();
}

Json body(const QString& text, const Settings& settings, const std::optional<QImage>& shot) {
    Json b = Json::object();
    b["text"] = words(text).toStdString();
    b["version"] = report::VERSION.toStdString();
    b["log"] = log_tail().toStdString();
    b["info"] = tech_info(settings);
    if (shot) {
        const QString image = jpeg_b64(*shot);
        if (!image.isEmpty()) b["image"] = image.toStdString();
        else qCInfo(lcBugDialog).noquote() << QStringLiteral("bug report: the picture could not be encoded");
    }
    return b;
}

QString send(const Json& b) {
    try {
        server::call(QStringLiteral("/v1/bug"), b, {}, 90);
        return {};
    } catch (const ServerError& e) {
        return e.code.isEmpty() ? QStringLiteral("server") : e.code;
    } catch (...) {
        log::error_current(lcBugDialog(), QStringLiteral("bug report: send"));
        return QStringLiteral("server");
    }
}

}  // namespace quarlo::bug_report
