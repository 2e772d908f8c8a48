# The collision-face marking the benchmarks share, for bodies that meet walls.
target_include_directories(test_game PRIVATE ${CMAKE_SOURCE_DIR}/bench)
# Worlds from text for the shots that meet walls; the network tests' reader
# of what the client queued.
target_sources(test_game PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp ${CMAKE_SOURCE_DIR}/tests/net/netharness.cpp)
target_include_directories(test_game PRIVATE ${CMAKE_SOURCE_DIR}/tests/world ${CMAKE_SOURCE_DIR}/tests/net)
# The recording test models, for what the players' drawing hands the model system.
target_sources(test_game PRIVATE ${CMAKE_SOURCE_DIR}/tests/model/testformats.cpp)
