#pragma once
// The Hebrew-tag module's logger, "quarlo.hebtag".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcHebtag)
