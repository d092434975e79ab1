# Batched compiling (QUARLO_UNITY) puts several files of a target into one translation unit, so
# file-local names must differ between files of a batch. These files share such a name with a
# neighbour (a helper, constant or fixture of the same name) and are compiled on their own.
# A build that fails with a redefinition only when batched names its file for this list.
set(_quarlo_unity_alone
  src/djsets/sync.cpp
  src/hebrew/nml_patch.cpp
  src/hebrew/songs.cpp
  src/library/rekordbox_xml.cpp
  src/library/scan_roots.cpp
  src/library/serato_dirs.cpp
  src/library/serato_sqlite.cpp
  src/library/style_tags.cpp
  src/library/virtualdj_db.cpp
  src/look/analyze.cpp
  src/nowplaying/receiver.cpp
  src/online/spotify_login.cpp
  src/os/win32/win32_drives.cpp
  src/os/x11/secret_protector.cpp
  src/os/x11/x11_files.cpp
  src/support/selfcheck.cpp
  src/telegram/tg_download.cpp
  src/telegram/tg_ready.cpp
  src/telegram/tg_sync.cpp
  src/text/keys.cpp
  src/text/visual.cpp
  src/ui/outside_match.cpp
  src/util/json_text.cpp
  tests/deck/drag_test.cpp
  tests/deck/judge_test.cpp
  tests/deck/manual_test.cpp
  tests/djsets/song_keys_test.cpp
  tests/djsets/tracklist_test.cpp
  tests/library/others_reload_test.cpp
  tests/library/serato_dirs_test.cpp
  tests/library/serato_sqlite_test.cpp
  tests/look/memo_test.cpp
  tests/look/other_look_test.cpp
  tests/look/rekordbox_view_test.cpp
  tests/look/virtualdj_view_test.cpp
  tests/online/secrets_test.cpp
  tests/search/recommend_test.cpp
  tests/search/style_search_test.cpp
  tests/search/word_index_test.cpp
  tests/settings_pages/hebrew_page_test.cpp
  tests/settings_pages/library_page_test.cpp
  tests/settings_pages/telegram_page_test.cpp
  tests/settings_window/settings_pages_test.cpp
  tests/support/dj_drawing.cpp
  tests/text/bidi_test.cpp
  tests/ui/actions_test.cpp
  tests/ui/download_texts_test.cpp
  tests/ui/downloads_test.cpp
  tests/ui/formats_test.cpp
  tests/ui/outside_match_test.cpp
  tests/ui/panels_test.cpp
  tests/ui/popup_test.cpp
  tests/ui/row_menu_test.cpp
  tests/ui/rows_test.cpp
)
# Files that include Xlib or the text recogniser's headers: their macros (None, Cursor, Bool…)
# break the Qt headers of any file after them in a batch.
list(APPEND _quarlo_unity_alone
  src/look/ocr_tesseract.cpp
  src/os/x11/x11_capture.cpp
  src/os/x11/x11_display.cpp
  src/os/x11/x11_hotkeys.cpp
  src/os/x11/x11_input.cpp
  src/os/x11/x11_processes.cpp
  src/os/x11/x11_windows.cpp
  tests/support/x11_resources.cpp
  tests/e2e/opening_probe.cpp
)
foreach(_file IN LISTS _quarlo_unity_alone)
  if(_file MATCHES "^tests/" AND NOT QUARLO_TESTS)
    continue()
  endif()
  get_filename_component(_dir ${CMAKE_SOURCE_DIR}/${_file} DIRECTORY)
  set_source_files_properties(${CMAKE_SOURCE_DIR}/${_file} DIRECTORY ${_dir} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
endforeach()
