#pragma once
// Memory figures of a process from /proc, the benchmark's own from /proc/self/status, in
// kilobytes; -1 when they cannot be read.
#include <QByteArray>
#include <QFile>
#include <QString>

namespace quarlo::bench {

// A "Field:  N kB" line of a file of /proc ("/proc/self/status", "/proc/<pid>/smaps_rollup").
inline long proc_kb(const QString& file, const QByteArray& field) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(field + ':')) return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLong();
    return -1;
}

inline long status_kb(const QByteArray& field) { return proc_kb(QStringLiteral("/proc/self/status"), field); }

// Resident now, and the peak since the start or the last "5" written into clear_refs.
inline long rss_kb() { return status_kb("VmRSS"); }
inline long peak_kb() { return status_kb("VmHWM"); }

}  // namespace quarlo::bench
