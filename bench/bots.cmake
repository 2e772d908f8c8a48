target_compile_definitions(bench_bots PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
