#include "nowplaying/nowplaying.h"

#include <algorithm>
#include <chrono>

#include "util/log.h"

namespace quarlo {

namespace {
QUARLO_LOGGER(lc, "quarlo.nowplaying")
}

NowPlaying::NowPlaying(int port)
    : QObject(nullptr),
      clock([] {
          return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
      }),
      _port(port) {}

NowPlaying::Snapshot NowPlaying::snapshot() const {
    std::lock_guard lock(_mutex);
    Snapshot s = _now;
    s.connected = _sources > 0;
    return s;
}

bool NowPlaying::_is_step_back(const QString& artist, const QString& title) const {
    const double now = clock();
    std::lock_guard lock(_mutex);
    const auto it = _shown.constFind({artist, title});
    return it != _shown.constEnd() && now - it.value() < STEP_BACK_WINDOW;
}

void NowPlaying::take_broadcast(const QString& artist, const QString& title) {
    if (title.isEmpty()) return;
    {
        std::lock_guard lock(_mutex);
        if (artist == _now.artist && title == _now.title) return;
    }
    if (_is_step_back(artist, title)) {
        qCInfo(lc).noquote() << QStringLiteral("now playing: ignored step back to %1 - %2").arg(artist, title);
        return;
    }
    const double now = clock();
    {
        std::lock_guard lock(_mutex);
        // A song read after stop() is dropped: the receiver no longer speaks for the DJ program.
        if (!_running.load()) return;
        _now.artist = artist;
        _now.title = title;
        _now.path.clear();
        _now.since = now;
        _shown[{artist, title}] = now;
    }
    qCInfo(lc).noquote() << QStringLiteral("now playing: %1 - %2").arg(artist, title);
    Q_EMIT changed(artist, title);
}

void NowPlaying::set_from_file(const QString& path, const QString& artist, const QString& title) {
    QString t = title;
    if (t.isEmpty()) {
        // Serato names Windows paths; either separator, or a drive's colon, ends the folder part.
        const qsizetype cut = std::max({path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')),
                                        path.lastIndexOf(QLatin1Char(':'))});
        const QString name = path.mid(cut + 1);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        // A name whose only dots lead it ("..x", ".hidden") keeps them.
        bool leading_only = true;
        for (qsizetype k = 0; k <= dot; ++k) leading_only = leading_only && name[k] == QLatin1Char('.');
        t = dot > 0 && !leading_only ? name.left(dot) : name;
    }
    const double now = clock();
    {
        std::lock_guard lock(_mutex);
        if (path.isEmpty() || path == _now.path || !_running.load()) return;
        _now.path = path;
        _now.artist = artist;
        _now.title = t;
        _now.since = now;
    }
    qCInfo(lc).noquote() << QStringLiteral("now playing (Serato session): %1").arg(path);
    Q_EMIT changed(artist, t);
}

}  // namespace quarlo
