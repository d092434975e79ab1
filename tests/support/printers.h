/*
 * Overloads of PrintTo, which GoogleTest finds through the namespace of the printed type, so each
 * must stay in that namespace: the Qt types' in the global one, WindowId's in quarlo.
 */
#pragma once
// Readable failure messages for the values these tests compare.
#include "os/winutil.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QVersionNumber>
#include <ostream>

// The quotes make empty strings and outer blanks visible.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QRect& r, std::ostream* os) {
    *os << "QRect(" << r.x() << ", " << r.y() << ", " << r.width() << ", " << r.height() << ")";
}
inline void PrintTo(const QPoint& p, std::ostream* os) { *os << "QPoint(" << p.x() << ", " << p.y() << ")"; }
inline void PrintTo(const QVersionNumber& v, std::ostream* os) { *os << v.toString().toStdString(); }

namespace quarlo {
inline void PrintTo(WindowId w, std::ostream* os) { *os << "WindowId(" << w.value() << ")"; }
}  // namespace quarlo
