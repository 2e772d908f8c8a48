target_compile_definitions(bench_modelbatch PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
