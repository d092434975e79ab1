#pragma once
#include <QString>

namespace quarlo::library {

// The per-user data folder: <local application data>/<DATA_NAME> ("Quarlo", or "DJSorvaneTest"
// in the tester and store profiles). Holds logs, indexes, caches, outboxes and backups.
QString data_dir();

}  // namespace quarlo::library
