#pragma once
// The connection window's logger, "quarlo.tg_dialog", shared by its files.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTgDialog)
