# The flooding peer and its watcher are those of the whole-program test
# "editflood", on the network tests' harness; the server and the victim are
# the program of this build.
target_sources(bench_editflood PRIVATE ${CMAKE_SOURCE_DIR}/tests/program/floodpeer.cpp
                                       ${CMAKE_SOURCE_DIR}/tests/program/floodstreams.cpp
                                       ${CMAKE_SOURCE_DIR}/tests/net/netharness.cpp)
target_include_directories(bench_editflood PRIVATE ${CMAKE_SOURCE_DIR}/tests/program ${CMAKE_SOURCE_DIR}/tests/net)
target_compile_definitions(bench_editflood PRIVATE QM_BINARY_DIR="${CMAKE_BINARY_DIR}" QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
