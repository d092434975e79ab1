# Shared by the stand-in packages of the Windows configure check: each declares the imported
# targets its real package would, with nothing behind them. Enough for the top-level build to
# configure and generate for Windows here, where no Windows form of these libraries is installed.

# quarlo_stand_in_targets(<target>...): interface targets, declared once however often the
# package is looked up.
macro(quarlo_stand_in_targets)
  foreach(_stand_in_target ${ARGN})
    if(NOT TARGET ${_stand_in_target})
      add_library(${_stand_in_target} INTERFACE IMPORTED)
    endif()
  endforeach()
endmacro()

# quarlo_stand_in_version(<version>): the answer of a <package>ConfigVersion.cmake, compatible
# with a request of the same major version and no newer.
macro(quarlo_stand_in_version version)
  set(PACKAGE_VERSION ${version})
  set(PACKAGE_VERSION_COMPATIBLE FALSE)
  if(NOT PACKAGE_FIND_VERSION)
    set(PACKAGE_VERSION_COMPATIBLE TRUE)
  else()
    string(REGEX MATCH "^[0-9]+" _stand_in_major "${version}")
    if(PACKAGE_FIND_VERSION_MAJOR EQUAL _stand_in_major AND NOT PACKAGE_VERSION VERSION_LESS PACKAGE_FIND_VERSION)
      set(PACKAGE_VERSION_COMPATIBLE TRUE)
    endif()
  endif()
  set(PACKAGE_VERSION_EXACT FALSE)
  if(PACKAGE_FIND_VERSION AND PACKAGE_VERSION VERSION_EQUAL PACKAGE_FIND_VERSION)
    set(PACKAGE_VERSION_EXACT TRUE)
  endif()
endmacro()
