include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_targets(nlohmann_json::nlohmann_json)
