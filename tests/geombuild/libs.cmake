target_sources(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
