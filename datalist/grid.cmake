# The grids (Qt Widgets): the grid engine, its frozen image, cell editors,
# and the data view and key view bound to a data list. Sources in grid/.
if(TARGET datalist_files)
  add_library(datalist_grid STATIC
    grid/grid_types.h
    grid/grille.h grid/grille.cpp grid/grille_select.cpp grid/grid_images.cpp
    grid/grid_table.h grid/grid_table.cpp
    grid/ghost_grid.h grid/ghost_grid.cpp
    grid/cell_editors.h grid/cell_editors.cpp
    grid/data_view.h grid/data_view.cpp grid/data_view_search.cpp
    grid/key_view.h grid/key_view.cpp
  )
  target_include_directories(datalist_grid PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(datalist_grid PUBLIC datalist_files datalist_engine foundation Qt6::Widgets)
  list(APPEND DATALIST_UI_LIBS datalist_grid)

  file(GLOB _grid_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/grid_*.cpp)
  if(_grid_tests AND KESTRAP_TESTS)
    find_package(Qt6 REQUIRED COMPONENTS Test)
    kestrap_add_test(datalist_grid_tests GUI SOURCES ${_grid_tests} LIBS datalist_grid Qt6::Test)
  endif()
endif()
