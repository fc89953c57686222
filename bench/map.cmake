kestrap_add_bench(bench_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_map.cpp LIBS map_control Qt6::Gui)
target_compile_definitions(bench_map PRIVATE KESTRAP_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
