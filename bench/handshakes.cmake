# The server is the program of this build, started by the network tests'
# harness, which also makes the connect datagrams and the joining client.
target_sources(bench_handshakes PRIVATE ${CMAKE_SOURCE_DIR}/tests/net/netharness.cpp)
target_include_directories(bench_handshakes PRIVATE ${CMAKE_SOURCE_DIR}/tests/net)
target_compile_definitions(bench_handshakes PRIVATE QM_BINARY_DIR="${CMAKE_BINARY_DIR}")
