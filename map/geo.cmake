# Geographic data files, their readers and the map's helper routines.
add_library(map_geo STATIC
  ${CMAKE_CURRENT_LIST_DIR}/geo_helpers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geo_stream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/geo_data.cpp)
target_include_directories(map_geo PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
target_link_libraries(map_geo PUBLIC platform Qt6::Core)
list(APPEND MAP_LIBS map_geo)

file(GLOB _geo_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/geo_*.cpp)
if(_geo_tests)
  kestrap_add_test(map_geo_tests SOURCES ${_geo_tests} LIBS map_geo)
endif()
