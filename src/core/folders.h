#pragma once
// The program's own folders. The system's known folders behind them come from the OS layer,
// which installs them when it is installed, so these helpers work the same under the fake.
#include <QString>
#include <functional>

namespace quarlo::folders {

// Where the system keeps a user's files; each function may return an empty text.
struct Known {
    std::function<QString()> home;
    std::function<QString()> local_app_data;
    std::function<QString()> roaming_app_data;
};

// Installs the known folders for the rest of the process (the OS layer does this).
void install(Known known);

// The per-user data folder: <local application data>/<DATA_NAME> ("Quarlo", or "DJSorvaneTest"
// in the tester and store profiles). Holds logs, indexes, caches, outboxes and backups.
QString data_dir();
// The per-user settings folder: <roaming application data>/<DATA_NAME>.
QString settings_dir();

}  // namespace quarlo::folders
