# Worlds from text for the materials and floors under waypoints.
target_sources(test_bots PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_bots PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
# The collision-face marking the benchmarks share, for walls that block.
target_include_directories(test_bots PRIVATE ${CMAKE_SOURCE_DIR}/bench)
