#pragma once
// Finding the OpenMP runtime's own entry behind a name this program defines itself (the engine's
// parallel regions are run directly on its threads, see ocr_tesseract.cpp), so that every other
// caller still reaches the runtime. One source per platform (omp_runtime_posix.cpp,
// omp_runtime_win32.cpp); no Qt.
namespace quarlo::omp_runtime {

// The runtime's entry `name` of the symbol version `version` (where the platform versions its
// symbols); null when no runtime is there or it has no such entry.
void* entry(const char* name, const char* version);

}  // namespace quarlo::omp_runtime
