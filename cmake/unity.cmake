# Batched compiling (QUARLO_UNITY) puts several files of a target into one translation unit, and
# which files meet depends on the batch size and the order of the sources: file-local names
# (helpers, constants, fixtures, loggers) are therefore kept distinct across each whole target,
# and a helper several files share lives in a header of their folder. A file compiled alone
# parses the Qt and GoogleTest headers once more for itself, so a name that one file shares with
# another is given to one of them only rather than its file being listed here.
# Files that include Xlib or the text recogniser's headers: their macros (None, Cursor, Bool…)
# break the Qt headers of any file after them in a batch. The X11 ones are built off Windows only.
set(_quarlo_unity_alone src/look/ocr_tesseract.cpp)
if(NOT WIN32)
  list(APPEND _quarlo_unity_alone
    src/os/x11/x11_capture.cpp
    src/os/x11/x11_display.cpp
    src/os/x11/x11_hotkeys.cpp
    src/os/x11/x11_input.cpp
    src/os/x11/x11_processes.cpp
    src/os/x11/x11_windows.cpp
    tests/support/x11_resources.cpp
    tests/e2e/opening_probe.cpp
  )
endif()
foreach(_file IN LISTS _quarlo_unity_alone)
  if(_file MATCHES "^tests/" AND NOT QUARLO_TESTS)
    continue()
  endif()
  get_filename_component(_dir ${CMAKE_SOURCE_DIR}/${_file} DIRECTORY)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} DIRECTORY ${_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
