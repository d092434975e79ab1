#pragma once
// One copy of the program at a time: the rule a new copy applies at start, and the request file
// through which a second copy asks the running one to show itself.
#include <QString>
#include <functional>

namespace quarlo::app {

// `running` asks whether another copy holds the mark. With `updated` (the first start after an
// update) it waits up to 40 x `pause_ms` for the old copy to end. Answers whether this copy is a
// second copy and must end.
bool second_copy(const std::function<bool()>& running, bool updated, int pause_ms = 500);

// The second copy's side: an empty request file, unless it was started with the computer.
// A failure to write it is ignored (the running copy then simply does not show itself).
void drop_show_request(const QString& path, bool login);

// The running copy's side: deletes a request file; answers whether there was one.
bool take_show_request(const QString& path);

}  // namespace quarlo::app
