#pragma once
// The session report's two entry points for the program's features: a usage counter and a deck
// miss. They do nothing until the session reporter exists.
#include <QString>
#include <QVariant>
#include <utility>
#include <vector>

namespace quarlo::report {

// Adds one to a counter of the current session; nothing without a Reporter.
void count(const QString& what);
// Records a deck miss made of these named values (texts, numbers, booleans, lists of texts or
// null, in this order); nothing without a Reporter.
using Fields = std::vector<std::pair<QString, QVariant>>;
void deck_miss(const Fields& what);

}  // namespace quarlo::report
