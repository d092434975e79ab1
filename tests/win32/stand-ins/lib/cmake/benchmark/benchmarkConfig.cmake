include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_targets(benchmark::benchmark benchmark::benchmark_main)
