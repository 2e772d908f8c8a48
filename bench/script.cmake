target_include_directories(bench_script PRIVATE /usr/include/lua5.4)
target_link_libraries(bench_script PRIVATE lua5.4)
