#include "deck/deck_rules.h"

#include "ui/formats.h"

#include <QFile>
#include <QFileInfo>

namespace quarlo::deck {

QString letter_of(int deck) {
    if (deck == 0) return QStringLiteral("A");
    if (deck == 1) return QStringLiteral("B");
    return {};
}

WindowRect window_rect(const QRect& r) { return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()}; }

bool file_readable(const QString& path) {
    if (path.isEmpty() || !QFileInfo(path).isFile()) return false;
    // Opening proves more than the permission bits: a file another program holds exclusively,
    // or one on a drive that went away, fails here as it would for the DJ program.
    QFile f(path);
    return f.open(QIODevice::ReadOnly);
}

bool on_window(const WindowRect& r, QPoint p) { return r.l <= p.x() && p.x() <= r.r && r.t <= p.y() && p.y() <= r.b; }

std::vector<QPoint> glide(QPoint src, QPoint target, int steps) {
    std::vector<QPoint> out;
    if (steps <= 0) return out;
    const long long dx = target.x() - src.x(), dy = target.y() - src.y();
    for (int i = 1; i <= steps; ++i)
        out.emplace_back(int(src.x() + ui::floor_div(dx * i, steps)), int(src.y() + ui::floor_div(dy * i, steps)));
    return out;
}

std::array<QPoint, 3> nudge(QPoint target) {
    return {QPoint(target.x() + 3, target.y()), QPoint(target.x() - 3, target.y()), target};
}

void OneShot::set() {
    {
        std::lock_guard lock(mutex_);
        set_ = true;
    }
    changed_.notify_all();
}

bool OneShot::is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
}

bool OneShot::wait_for(std::chrono::milliseconds wait) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, wait, [this] { return set_; });
}

QString action_name(Qt::DropAction a) {
    switch (a) {
    case Qt::CopyAction: return QStringLiteral("Copy");
    case Qt::MoveAction: return QStringLiteral("Move");
    case Qt::LinkAction: return QStringLiteral("Link");
    case Qt::IgnoreAction: return QStringLiteral("Ignore");
    default: return QStringLiteral("Action(%1)").arg(int(a));
    }
}

DropVerdict judge_drop(Qt::DropAction result, bool virtualdj) {
    if (result == Qt::CopyAction || (result == Qt::LinkAction && virtualdj)) return {true, {}};
    return {false, result == Qt::LinkAction ? QStringLiteral("list") : QStringLiteral("none")};
}

bool serato_took(const std::optional<SeratoDeck>& got, const QString& path, double drag_start,
                 const std::optional<std::optional<SeratoDeck>>& before) {
    if (!got || library::path_key(got->path) != library::path_key(path)) return false;
    if (got->loaded >= drag_start - SERATO_TOLERANCE) return true;
    // An old load time is still this drag's when the record changed since before the drag (a
    // clock of Serato's that lags ours).
    return before.has_value() && *before != got;
}

namespace {

QString one_line(QString s) {
    s.remove(QLatin1Char('\r'));
    s.remove(QLatin1Char('\n'));
    s.remove(QLatin1Char('\t'));
    return s.trimmed();
}

}  // namespace

QStringList rb_queries(const Track& t) {
    const QString title = one_line(t.title);
    const QString stem = one_line(QFileInfo(t.path).completeBaseName());
    const QString with_artist = title.isEmpty() ? QString() : one_line(title + QLatin1Char(' ') + t.artist);
    QStringList out;
    for (const QString& q : {with_artist, title, stem})
        if (!q.isEmpty() && !out.contains(q)) out << q;
    return out;
}

QString rb_name(const Track& t) { return t.display.isEmpty() ? QFileInfo(t.path).fileName() : t.display; }

}  // namespace quarlo::deck
