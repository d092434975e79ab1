#include "server/report.h"

namespace quarlo::report {

// No reporter is built yet: nothing is counted or recorded.
void count(const QString&) {}

void deck_miss(const Fields&) {}

}  // namespace quarlo::report
