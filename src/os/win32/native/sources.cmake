# The Win32 layer's sources and system libraries, shared by its own cross build (CMakeLists.txt
# here) and the program's Windows build (src/os/win32).
set(QUARLO_WIN32_LAYER_SOURCES
  windows.cpp capture.cpp input.cpp clipboard.cpp processes.cpp files.cpp drives.cpp registry.cpp w32.h)
list(TRANSFORM QUARLO_WIN32_LAYER_SOURCES PREPEND ${CMAKE_CURRENT_LIST_DIR}/)
set(QUARLO_WIN32_LAYER_LIBS user32 gdi32 shell32 ole32 uuid advapi32 crypt32 version psapi rstrtmgr)
set(QUARLO_WIN32_DEFINES UNICODE _UNICODE _WIN32_WINNT=0x0A00 WINVER=0x0A00)
