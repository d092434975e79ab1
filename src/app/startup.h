#pragma once
// The start-up entry: runs the shell's main() and, when it fails during start-up, tells the DJ
// in a right-to-left message instead of nothing, then ends the process with exit code 1.
#include <QString>
#include <atomic>
#include <exception>
#include <functional>

namespace quarlo {
class Settings;
}

namespace quarlo::startup {

// False until main() is about to enter the event loop: an error before is a failed start, an
// error after is an error while closing.
extern std::atomic<bool> started;

inline const QString INTRO = QStringLiteral("התוכנה לא הצליחה להיפתח.");
inline const QString TRY = QStringLiteral("נסה להפעיל מחדש את המחשב ולפתוח שוב.");
inline const QString TITLE = QStringLiteral("DJ Sorvane");

// Runs the program; returns only when main() returns (a second copy, exit code 0).
int run(int argc, char** argv);

bool _with_the_computer();
// The technical line: the error's type and message, scrubbed, at most 200 characters.
QString short_text(std::exception_ptr e);
// The Qt message box (and, on request, the fault-report window). Throws when Qt cannot be used.
void tell(std::exception_ptr e);
// The platform's own message box. Never throws.
void plain(std::exception_ptr e);

// The fault-report window, once that feature is part of the program: opens it modally with the
// user's words prefilled. Until it is set the message offers no send button.
using BugDialogFn = std::function<void(Settings& settings, const QString& text)>;
void set_bug_dialog(BugDialogFn fn);

}  // namespace quarlo::startup
