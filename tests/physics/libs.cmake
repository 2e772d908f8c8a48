# Worlds from text, and the collision-face marking the benchmark shares.
target_sources(test_physics PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_physics PRIVATE ${CMAKE_SOURCE_DIR}/tests/world ${CMAKE_SOURCE_DIR}/bench)
