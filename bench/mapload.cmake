target_compile_definitions(bench_mapload PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
