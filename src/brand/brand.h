#pragma once
#include <QString>

namespace quarlo::brand {

// The product name: the application's name and the first part of every window title.
inline const QString APP_NAME = QStringLiteral("DJ Sorvane");

}  // namespace quarlo::brand
