#include "library/winpath.h"

#include <QVarLengthArray>

namespace quarlo::winpath {

Split split_drive(QStringView p) {
    if (p.size() >= 2 && is_sep(p[0]) && is_sep(p[1]) && (p.size() == 2 || !is_sep(p[2]))) {
        // \\server\share: the drive ends where the share's name ends.
        qsizetype i = 2;
        while (i < p.size() && !is_sep(p[i])) ++i;
        if (i < p.size()) {
            ++i;
            while (i < p.size() && !is_sep(p[i])) ++i;
        }
        return {p.left(i), p.mid(i)};
    }
    if (p.size() >= 2 && p[1] == QLatin1Char(':')) return {p.left(2), p.mid(2)};
    return {QStringView(), p};
}

bool has_drive(QStringView p) { return !split_drive(p).drive.isEmpty(); }

QString normalize(QStringView path) {
    const Split s = split_drive(path);
    QString prefix;
    prefix.reserve(path.size());
    for (const QChar c : s.drive) prefix += is_sep(c) ? QLatin1Char('\\') : c;
    QStringView rest = s.rest;
    if (!rest.isEmpty() && is_sep(rest[0])) {
        prefix += QLatin1Char('\\');
        while (!rest.isEmpty() && is_sep(rest[0])) rest = rest.mid(1);
    }
    const bool rooted = prefix.endsWith(QLatin1Char('\\'));
    QVarLengthArray<QStringView, 32> parts;  // no allocation for the usual depth
    qsizetype start = 0;
    for (qsizetype i = 0; i <= rest.size(); ++i) {
        if (i < rest.size() && !is_sep(rest[i])) continue;
        const QStringView part = rest.mid(start, i - start);
        start = i + 1;
        if (part.isEmpty() || part == QLatin1String(".")) continue;
        if (part == QLatin1String("..")) {
            if (!parts.isEmpty() && parts.back() != QLatin1String("..")) {
                parts.pop_back();
                continue;
            }
            if (rooted) continue;  // never above the root
        }
        parts.push_back(part);
    }
    if (prefix.isEmpty() && parts.isEmpty()) return QStringLiteral(".");
    // The prefix's room (the whole input) holds the result, which is never longer.
    QString out = std::move(prefix);
    for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i) out += QLatin1Char('\\');
        out += parts[i];
    }
    return out;
}

QString join(QStringView base, QStringView rel) {
    const Split b = split_drive(base);
    const Split r = split_drive(rel);
    QStringView drive = b.drive;
    // Built in one piece: collection readers join a root with each of 100,000 songs' paths.
    QString out;
    out.reserve(drive.size() + r.drive.size() + b.rest.size() + r.rest.size() + 2);
    if (!r.rest.isEmpty() && is_sep(r.rest[0])) {
        // From the root: of rel's own drive when it has one, else of base's.
        if (!r.drive.isEmpty() || b.drive.isEmpty()) drive = r.drive;
        out += drive;
        out += r.rest;
        return out;
    }
    if (!r.drive.isEmpty() && r.drive.compare(b.drive, Qt::CaseInsensitive) != 0) return rel.toString();
    if (!r.drive.isEmpty()) drive = r.drive;
    const bool separator = !b.rest.isEmpty() && !is_sep(b.rest.back());
    const QStringView first = !b.rest.isEmpty() ? b.rest : r.rest;
    // A share is followed by a separator before the rest, unlike a drive letter ("C:a" is
    // relative to that drive's current folder).
    const bool after_share = !first.isEmpty() && !is_sep(first[0]) && !drive.isEmpty() && !drive.endsWith(QLatin1Char(':'));
    out += drive;
    if (after_share) out += QLatin1Char('\\');
    out += b.rest;
    if (separator) out += QLatin1Char('\\');
    out += r.rest;
    return out;
}

}  // namespace quarlo::winpath
