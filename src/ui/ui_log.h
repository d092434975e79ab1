#pragma once
// The search window's logger, "quarlo.ui".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcUi)
