# The server is the program of this build, started by the network tests'
# harness; the browsers and the flood are its loopback sockets.
target_sources(bench_queries PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/netharness.cpp)
target_include_directories(bench_queries PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
target_compile_definitions(bench_queries PRIVATE QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
