# The landing tests drop particles onto worlds built from text.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
# The collision-face marking the benchmarks share, for lights that touch walls.
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/bench)
