#pragma once

namespace quarlo::app {

// The composition root. Returns (0) only when another copy already runs; otherwise it runs the
// event loop and ends the process itself with the loop's exit code.
int main(int argc, char** argv);

}  // namespace quarlo::app
