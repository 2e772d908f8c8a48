target_sources(test_geometry PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
target_include_directories(test_geometry PRIVATE ${CMAKE_SOURCE_DIR}/tests/world)
