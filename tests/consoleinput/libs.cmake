# The clipboard test runs its own X client that owns the selection.
find_package(X11 REQUIRED)
target_link_libraries(test_consoleinput PRIVATE ${X11_LIBRARIES})
target_include_directories(test_consoleinput PRIVATE ${X11_INCLUDE_DIR})
