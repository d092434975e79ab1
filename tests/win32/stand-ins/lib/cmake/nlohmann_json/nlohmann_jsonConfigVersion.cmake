include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_version(3.11.2)
