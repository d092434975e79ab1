#pragma once
#include "os/drives.h"

namespace quarlo {

// Drive facts of a Linux desktop: the home folder is the fixed drive, mounted removable media
// are the removable drives.
class X11Drives : public Drives {
public:
};

}  // namespace quarlo
