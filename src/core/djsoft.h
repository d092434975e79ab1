#pragma once
// The DJ programs this program works with: one immutable row each, and the one followed now.
#include <QString>
#include <array>

namespace quarlo {

struct DJApp {
    QString key;           // short lower-case identifier
    QString name;          // shown to the user
    QString process;       // lower-case prefix of the executable file name
    QString title_prefix;  // lower-case prefix of the main window's title
    QString class_prefix;  // prefix of the main window's class; empty matches every class
    std::array<QString, 2> decks;
    QString prep;          // the preparation list's name
};

}  // namespace quarlo

namespace quarlo::djsoft {

extern const DJApp TRAKTOR;
extern const DJApp REKORDBOX;
extern const DJApp SERATO;
extern const DJApp VIRTUALDJ;
// The order in which detect tries the programs, and so the preference when several run.
extern const std::array<const DJApp*, 4> APPS;

// The row of the DJ program followed now; TRAKTOR until the first activation, never null.
const DJApp& current();
// Only the shell's watch changes it.
void set_current(const DJApp& app);

// The first row of APPS whose program runs; null when none does. `os` is the OS layer (anything
// with process_running); its errors pass on.
template <class Os>
const DJApp* detect(Os& os) {
    for (const DJApp* app : APPS)
        if (os.process_running(app->process)) return app;
    return nullptr;
}

// The label of the second deck of `current` when `second` is true, else of the first.
QString deck_name(bool second);

}  // namespace quarlo::djsoft
