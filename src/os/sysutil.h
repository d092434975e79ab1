#pragma once
// The facade through which the program reaches the OS layer: one object, installed at start-up
// (the platform's backend) or by a test (the fake).
#include "os/winutil.h"

#include <memory>

namespace quarlo {

// The installed OS layer; throws std::logic_error when none is installed.
SysUtil& sysutil();
bool has_sysutil();
// Installs `layer` for the rest of the process (a test may replace it); returns the previous one.
std::unique_ptr<SysUtil> install_sysutil(std::unique_ptr<SysUtil> layer);

}  // namespace quarlo
