#pragma once
// Drive facts the music library needs: which drives to scan, their kind and label, substitute
// drives, the volume a path lies on and cloud-only files. Reached as sysutil().drives(), so tests
// can put two folders on two "drives".
#include <QString>

namespace quarlo {

class Drives {
public:
    virtual ~Drives() = default;
};

}  // namespace quarlo
