#pragma once
// The playlist sources' logger, "quarlo.playlists".
#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcPlaylists)
