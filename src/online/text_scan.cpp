#include "online/text_scan.h"

#include "text/chars.h"

namespace quarlo::scan {

QString collapse_spaces(const QString& s) {
    QString out;
    out.reserve(s.size());
    bool in_space = false;
    for (const QChar c : s) {
        if (chars::is_space(c.unicode())) {
            if (!in_space) out += QLatin1Char(' ');
            in_space = true;
        } else {
            out += c;
            in_space = false;
        }
    }
    return out;
}

QString strip_chars(const QString& s, QStringView set) {
    qsizetype b = 0, e = s.size();
    while (b < e && set.contains(s[b])) ++b;
    while (e > b && set.contains(s[e - 1])) --e;
    return s.mid(b, e - b);
}

QStringList split_spaces(const QString& s) {
    QStringList out;
    qsizetype i = 0;
    while (i < s.size()) {
        while (i < s.size() && chars::is_space(s[i].unicode())) ++i;
        const qsizetype start = i;
        while (i < s.size() && !chars::is_space(s[i].unicode())) ++i;
        if (i > start) out << s.mid(start, i - start);
    }
    return out;
}

}  // namespace quarlo::scan
