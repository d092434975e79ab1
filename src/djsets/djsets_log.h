#pragma once
// The module's logger, "quarlo.djsets".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcDjsets)
