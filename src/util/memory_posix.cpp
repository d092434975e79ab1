#include "util/memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace quarlo::memory {

void give_back() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace quarlo::memory
