#pragma once
// The how-it-works page of the help window, by build profile.
#include "core/edition.h"

#include <QString>

namespace quarlo::help_dialog {

struct Sections {
    bool tester = edition::TESTER;      // privacy section; no playlist section
    bool telegram = edition::TELEGRAM;  // Telegram section and tray entry
};

// The page as HTML. `mod` names the search window's letter shortcuts ("Ctrl+" gives Ctrl+A and
// Ctrl+Z); `key` is the label of the search shortcut. Both are shown as plain text.
QString _text(const QString& mod, const QString& key, Sections sections = {});

}  // namespace quarlo::help_dialog
