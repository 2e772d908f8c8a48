# Worlds from text, and a real GL context for the sky geometry.
target_sources(test_visibility PRIVATE ${CMAKE_SOURCE_DIR}/tests/world/worldbuilder.cpp
               ${CMAKE_SOURCE_DIR}/tests/glrender/glwindow.cpp)
target_include_directories(test_visibility PRIVATE ${CMAKE_SOURCE_DIR}/tests/world ${CMAKE_SOURCE_DIR}/tests/glrender)
