target_compile_definitions(bench_editrebuild PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
