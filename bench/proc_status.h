#pragma once
// The benchmark process's own memory figures from /proc/self/status, in kilobytes; -1 when they
// cannot be read.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace quarlo::bench {

inline long status_kb(const QByteArray& field) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Resident now, and the peak since the start or the last "5" written into clear_refs.
inline long rss_kb() { return status_kb("VmRSS"); }
inline long peak_kb() { return status_kb("VmHWM"); }

}  // namespace quarlo::bench
