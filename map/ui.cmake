# The map control as a widget, its overview thumbnail and cursors.
add_library(map_control_ui STATIC
  ${CMAKE_CURRENT_LIST_DIR}/france_panel.h
  ${CMAKE_CURRENT_LIST_DIR}/france_panel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_thumbnail.h
  ${CMAKE_CURRENT_LIST_DIR}/map_thumbnail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_cursors.cpp)
target_link_libraries(map_control_ui PUBLIC map_control foundation_ui Qt6::Widgets)
list(APPEND MAP_UI_LIBS map_control_ui)

file(GLOB _ui_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/ui_*.cpp)
if(_ui_tests AND KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  kestrap_add_test(map_ui_tests SOURCES ${_ui_tests} LIBS map_control_ui Qt6::Test GUI)
endif()
