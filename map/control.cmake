# The map control's logic: view, painting, hit testing, selection, widening,
# search and the popup menu's items. Qt Gui only (no widgets).
add_library(map_control STATIC
  ${CMAKE_CURRENT_LIST_DIR}/france_map.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_paint.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_select.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_radius.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_thumb.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_state.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_stats.cpp
  ${CMAKE_CURRENT_LIST_DIR}/map_labels.cpp)
target_link_libraries(map_control PUBLIC map_geo foundation Qt6::Gui)
list(APPEND MAP_LIBS map_control)

file(GLOB _control_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/control_*.cpp)
if(_control_tests)
  kestrap_add_test(map_control_tests SOURCES ${_control_tests} LIBS map_control Qt6::Gui GUI)
endif()
