#include "look/omp_runtime.h"
#include "util/win32_text.h"

namespace quarlo::omp_runtime {

// A program's own definitions never hide a DLL's exports here: the runtime's entry is simply
// the export of its DLL. The DLL is taken only from the program's folder or the system's, never
// from the current folder, where anyone could have put one.
void* entry(const char* name, const char*) {
    static const HMODULE runtime = [] {
        HMODULE m = GetModuleHandleW(L"libgomp-1.dll");
        return m ? m : LoadLibraryExW(L"libgomp-1.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
    }();
    return runtime ? reinterpret_cast<void*>(GetProcAddress(runtime, name)) : nullptr;
}

}  // namespace quarlo::omp_runtime
