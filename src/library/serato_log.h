#pragma once
// The Serato reader's logger, "quarlo.serato_db".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcSerato)
