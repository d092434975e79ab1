#pragma once
#include "os/drives.h"

namespace quarlo::test {

// Scripted drive facts: temp folders standing for drives, with whatever kind, label or cloud
// state a test gives them.
class FakeDrives : public Drives {
public:
};

}  // namespace quarlo::test
