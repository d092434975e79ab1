include(${CMAKE_CURRENT_LIST_DIR}/../stand_in.cmake)
quarlo_stand_in_targets(GTest::gtest GTest::gtest_main GTest::gmock GTest::gmock_main)
