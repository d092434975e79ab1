#pragma once
// The maker's server client.
#include "edition_build.h"

namespace quarlo::server {

// True when the build carries a server address.
inline bool ready() { return !edition_build::SERVER_URL.empty(); }

}  // namespace quarlo::server
