target_sources(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
# A real GL context for the buffer-object runs, and the terrain generator of the benchmark.
target_sources(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender/glwindow.cpp)
target_include_directories(test_geombuild PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender ${CMAKE_SOURCE_DIR}/bench)
