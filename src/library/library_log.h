#pragma once
// The library module's logger, "quarlo.library".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcLibrary)
