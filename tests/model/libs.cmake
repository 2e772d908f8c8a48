# Worlds from text, and the collision-face marking the benchmarks share,
# for the ragdolls that fall through them.
target_sources(test_model PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_model PRIVATE ${CMAKE_SOURCE_DIR}/tests/world ${CMAKE_SOURCE_DIR}/bench)
