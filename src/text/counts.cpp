#include "text/counts.h"

namespace quarlo::counts {

QString of(std::int64_t n, const QString& one, const QString& many) {
    return n == 1 ? one : QString::number(n) + QLatin1Char(' ') + many;
}

}  // namespace quarlo::counts
