# The data-list engine: rows, row lists, flags, columns, filters and keys.
add_library(datalist_engine STATIC
  ${CMAKE_CURRENT_LIST_DIR}/data_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_list_events.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_list_keys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/data_filter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/file_view.cpp
  ${CMAKE_CURRENT_LIST_DIR}/key_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_list.cpp
  ${CMAKE_CURRENT_LIST_DIR}/row_keys.cpp)
find_package(Threads REQUIRED)
target_link_libraries(datalist_engine PUBLIC foundation Qt6::Core Threads::Threads PRIVATE Qt6::Gui)
list(APPEND DATALIST_LIBS datalist_engine)

file(GLOB _engine_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/engine_*.cpp)
if(_engine_tests)
  kestrap_add_test(datalist_engine_tests SOURCES ${_engine_tests} LIBS datalist_engine Qt6::Gui)
endif()
