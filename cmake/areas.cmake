# Each folder under src/ (and tests/) that has a CMakeLists.txt adds its own sources, so a new
# subsystem joins the build without touching a shared list.
function(quarlo_add_areas root)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${root} ${root}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    # tests/support is the tests' shared library, added by tests/CMakeLists.txt itself.
    if(child STREQUAL "support" AND root STREQUAL "${CMAKE_SOURCE_DIR}/tests")
      continue()
    endif()
    if(IS_DIRECTORY ${root}/${child} AND EXISTS ${root}/${child}/CMakeLists.txt)
      add_subdirectory(${root}/${child})
    endif()
  endforeach()
endfunction()

# The folder src/<area>/ builds quarlo_<area> (no widgets) and quarlo_<area>_gui (widgets); a
# backend folder src/os/<platform>/ builds quarlo_os_<platform>. DEPS names the other libraries
# an area calls (<area> or <area>_gui): they are the one picture of the layers, which
# scripts/check-layers.py compares with the includes.

# quarlo_area(<area> SOURCES ... [DEPS ...]): the area's modules without widgets, part of quarlo_all.
function(quarlo_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quarlo_${name} STATIC ${A_SOURCES})
  target_link_libraries(quarlo_${name} PUBLIC quarlo_base)
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(quarlo_${name} PUBLIC quarlo_${dep})
  endforeach()
  target_link_libraries(quarlo_all INTERFACE quarlo_${name})
endfunction()

# quarlo_gui_area(<area> SOURCES ... [DEPS ...]): the area's windows, as quarlo_<area>_gui, part
# of quarlo_all_gui.
function(quarlo_gui_area name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_library(quarlo_${name}_gui STATIC ${A_SOURCES})
  target_link_libraries(quarlo_${name}_gui PUBLIC quarlo_base Qt6::Widgets Qt6::Svg Qt6::SvgWidgets)
  foreach(dep IN LISTS A_DEPS)
    target_link_libraries(quarlo_${name}_gui PUBLIC quarlo_${dep})
  endforeach()
  target_link_libraries(quarlo_all_gui INTERFACE quarlo_${name}_gui)
endfunction()
