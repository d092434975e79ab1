include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_version(1.10.4)
