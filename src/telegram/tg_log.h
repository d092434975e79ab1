#pragma once
// The Telegram source's logger, "quarlo.telegram_source", shared by its files.
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTelegram)
