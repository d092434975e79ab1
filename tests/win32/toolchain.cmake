# The Windows configure check (scripts/test-win32.sh): the mingw-w64 toolchain, with the
# stand-in packages of stand-ins/ as the only ones found, so a lookup that Windows would not
# satisfy fails here as well. pkg-config sees the stand-ins' .pc files alone; package lookups
# take the stand-ins' config files before any of CMake's find modules.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/mingw-w64-x86_64.cmake)
set(_stand_ins ${CMAKE_CURRENT_LIST_DIR}/stand-ins)
list(APPEND CMAKE_FIND_ROOT_PATH ${_stand_ins})
list(APPEND CMAKE_PREFIX_PATH ${_stand_ins})
set(CMAKE_FIND_PACKAGE_PREFER_CONFIG ON)
set(ENV{PKG_CONFIG_LIBDIR} ${_stand_ins}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
