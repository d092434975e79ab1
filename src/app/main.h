#pragma once
#include <QString>
#include <functional>

namespace quarlo::app {

// The composition root. Returns (0) only when another copy already runs; otherwise it runs the
// event loop and ends the process itself with the loop's exit code.
int main(int argc, char** argv);

// The single-instance rule: `running` asks whether another copy holds the mark. With `updated`
// it waits up to 40 x `pause` for the old copy to end. Answers whether this copy must end.
bool second_copy(const std::function<bool()>& running, bool updated, int pause_ms = 500);

// The second copy's side of a request: an empty request file, unless started with the computer.
void drop_show_request(const QString& path, bool login);

// The running copy's side: deletes a request file; answers whether there was one.
bool take_show_request(const QString& path);

}  // namespace quarlo::app
