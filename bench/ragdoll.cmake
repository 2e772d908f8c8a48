# The benchmark reads the generated humanoid's cage from the source tree.
target_compile_definitions(bench_${name} PRIVATE QM_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
