# The grids over a million generated recipients (offscreen).
if(TARGET datalist_grid)
  kestrap_add_bench(bench_grid SOURCES bench_grid.cpp LIBS datalist_grid Qt6::Widgets)
  target_include_directories(bench_grid PRIVATE ${CMAKE_SOURCE_DIR})
endif()
