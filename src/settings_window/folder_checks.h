#pragma once
// The download-folder card's checks and how long the window waits for each: a network folder or
// a sleeping disk can keep a check from answering for a long time, and the window waits on its
// own thread. Tests put checks of their own here.
#include "library/scan_roots.h"
#include "telegram/tg_folder.h"

#include <QVariant>
#include <optional>

namespace quarlo::settings_dialog {

struct FolderChecks {
    telegram::Check exists;   // an existing folder
    telegram::Check problem;  // "" when songs can be saved there, else "missing" or "readonly"
    telegram::Check scanned;  // the library's disk scan reaches it
    double exists_s = 15;
    double problem_s = 8;
    double scanned_s = 15;
};

inline FolderChecks default_folder_checks() {
    return {telegram::is_dir_check(), telegram::folder_problem_check(),
            {QStringLiteral("is_scanned"),
             [](const QString& p) -> std::optional<QVariant> { return library::is_scanned(p); }}};
}

inline FolderChecks& folder_checks() {
    static FolderChecks checks = default_folder_checks();
    return checks;
}

}  // namespace quarlo::settings_dialog
