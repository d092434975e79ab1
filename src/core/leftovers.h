#pragma once
// Temporary files of this program that a kill can leave behind: every file it replaces is first
// written beside it under the same name plus ".tmp". They are never worth keeping (the file they
// were to replace is whole), and are cleaned at start while no other copy of the program runs.
#include <QRegularExpression>
#include <QString>
#include <vector>

namespace quarlo::leftovers {

// Files in `folder` (not below it) whose whole name matches `name`.
struct Pattern {
    QString folder;
    QRegularExpression name;
};

// The program's own temporary files, by exact name, in its own folders.
std::vector<Pattern> own();

// Removes the regular files the patterns name; links and folders are left alone. Returns the
// number removed.
int clean(const std::vector<Pattern>& patterns);

}  // namespace quarlo::leftovers
