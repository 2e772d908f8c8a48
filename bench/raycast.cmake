target_compile_definitions(bench_raycast PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
