# A real GL context: the window and start-up steps of the renderer tests.
target_sources(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender/glwindow.cpp)
target_include_directories(test_${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/glrender)
