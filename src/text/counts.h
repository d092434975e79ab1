#pragma once
// A count with its noun the way Hebrew says it: "קובץ אחד" for one (the noun first, in the
// singular), "3 קבצים" for any other number.
#include <QString>
#include <cstdint>

namespace quarlo::counts {

QString of(std::int64_t n, const QString& one, const QString& many);

}  // namespace quarlo::counts
