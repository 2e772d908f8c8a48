target_compile_definitions(bench_editcost PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
