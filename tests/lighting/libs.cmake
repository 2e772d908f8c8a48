# The surface tests build worlds from text.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp)
