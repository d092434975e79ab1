#include "look/omp_runtime.h"

#include <dlfcn.h>

namespace quarlo::omp_runtime {

// The next definition after the program's own: the runtime library's.
void* entry(const char* name, const char* version) { return ::dlvsym(RTLD_NEXT, name, version); }

}  // namespace quarlo::omp_runtime
