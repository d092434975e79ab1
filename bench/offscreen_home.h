#pragma once
// For benchmarks on a real search window: the offscreen platform, and the window's library,
// settings and data in a temporary home of their own, never the user's. Made before the
// application object.
#include <QTemporaryDir>
#include <QtGlobal>

namespace quarlo::bench {

struct OffscreenHome {
    QTemporaryDir home;
    OffscreenHome() {
        for (const char* var : {"HOME", "LOCALAPPDATA", "APPDATA", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
            qputenv(var, home.path().toUtf8());
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
};

}  // namespace quarlo::bench
