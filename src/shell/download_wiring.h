#pragma once
// How the Telegram source, the search window and the shell's finished-download step are joined,
// and the window's Hebrew-tag actions bound to the Hebrew-tag module: built once by the program
// and by the tests that drive the same road.
#include "shell/shell.h"
#include "ui/search_popup.h"

namespace quarlo::shell {

// What the window sees of the Telegram source.
TelegramPort telegram_port(TelegramSource& tg);

// What the finished-download step asks of the window; `count` adds to the session's counters.
DownloadPort download_port(SearchPopup& popup, std::function<void(const QString&)> count);

// The window's row actions on the song files' Hebrew tags and Traktor's collection.
HebrewPort hebrew_port();

// The source's progress reaches the window; a finished song goes through the shell's step to the
// window; a failure is told by the shell first and then counted by the window.
void connect_downloads(TelegramSource& tg, SearchPopup& popup, Shell& shell);

}  // namespace quarlo::shell
