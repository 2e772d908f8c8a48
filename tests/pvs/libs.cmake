target_sources(test_pvs PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_pvs PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
# Maps in a home folder of their own, written and read through the map files.
target_sources(test_pvs PRIVATE ${CMAKE_SOURCE_DIR}/tests/mapfile/maptest.cpp)
target_include_directories(test_pvs PRIVATE ${CMAKE_SOURCE_DIR}/tests/mapfile)
