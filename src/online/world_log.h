#pragma once
// The world lookups' logger, "quarlo.world".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcWorld)
