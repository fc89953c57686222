kestrap_add_bench(bench_map SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_map.cpp LIBS map_control map_panel_ui Qt6::Widgets)
target_compile_definitions(bench_map PRIVATE KESTRAP_SOURCE_DIR="${CMAKE_SOURCE_DIR}" KESTRAP_BIN_DIR="${KESTRAP_BIN_DIR}")
if(TARGET datas)
  add_dependencies(bench_map datas)  # the program's own tables
endif()
