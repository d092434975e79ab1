#pragma once
// What the Telegram source takes from features that are built elsewhere: the reversal of Hebrew
// tags for Traktor, the owner's switches, and the program's version text. Until a feature
// installs its own, nothing is reversed, no question is needed, the switches never change the
// identity, and the version is the one the build was made with. Any thread may read them.
#include <QString>
#include <functional>
#include <optional>
#include <utility>

namespace quarlo::telegram {

struct HebrewPort {
    // Reverses the Hebrew tags of the file at `path` for Traktor; `name` is the path the file
    // will finally have. (title, artist) as written, or none.
    std::function<std::optional<std::pair<QString, QString>>(const QString& path, bool traktor, const QString& name)>
        invert_file;
    // The file's name or tags hold Hebrew.
    std::function<bool(const QString& path)> needs_question;
    // This program already reversed the file.
    std::function<bool(const QString& path)> was_reversed;
};

HebrewPort hebrew();
void install_hebrew(HebrewPort port);

// Reads the owner's switches now and applies their Telegram identity; true when the identity to
// use changed. A blocking network call, for a worker thread.
bool refresh_switches();
void install_refresh_switches(std::function<bool()> fn);

// The program's version text, sent to Telegram as the application version.
QString app_version();
void install_app_version(QString version);

}  // namespace quarlo::telegram
