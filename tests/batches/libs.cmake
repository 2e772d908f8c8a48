# A real GL context from the renderer tests' window.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender/glwindow.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender)
