# The geographic targeting panel and the map options dialog.
find_package(Qt6 REQUIRED COMPONENTS Svg PrintSupport)
add_library(map_panel_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/map_keys.h
  ${CMAKE_CURRENT_LIST_DIR}/map_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_options_form.h
  ${CMAKE_CURRENT_LIST_DIR}/map_options_form.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_france_form.h
  ${CMAKE_CURRENT_LIST_DIR}/map_france_form.cpp)
target_link_libraries(map_panel_ui PUBLIC map_control_ui map_towns foundation_ui zuzidudo_blocks Qt6::Widgets Qt6::Svg
  Qt6::PrintSupport)
list(APPEND MAP_UI_LIBS map_panel_ui)

file(GLOB _panel_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/panel_*.cpp)
if(_panel_tests AND KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  kestrap_add_test(map_panel_tests SOURCES ${_panel_tests} LIBS map_panel_ui foundation_window_testing Qt6::Test GUI)
  if(TARGET map_panel_tests)
    add_dependencies(map_panel_tests datas)  # the program's own tables
  endif()
endif()
