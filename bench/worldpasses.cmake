target_compile_definitions(bench_worldpasses PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
