target_compile_definitions(bench_genpvs PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
