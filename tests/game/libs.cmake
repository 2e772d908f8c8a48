# Worlds from text for the shots that meet walls.
target_sources(test_game PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_game PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
