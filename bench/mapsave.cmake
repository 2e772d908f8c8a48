target_compile_definitions(bench_mapsave PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
