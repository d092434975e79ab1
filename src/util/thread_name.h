#pragma once
// Naming the calling thread for debuggers, crash reports and the system's thread lists. One
// source per platform (thread_name_posix.cpp, thread_name_win32.cpp); no Qt.
#include <string>

namespace quarlo::thread_name {

// Names the calling thread `name` (UTF-8), shortened where the system allows only short names;
// failures are ignored.
void set(const std::string& name) noexcept;

}  // namespace quarlo::thread_name
