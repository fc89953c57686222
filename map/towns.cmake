# The postcode dictionary, the town database over it and the geolocation tables.
add_library(map_towns STATIC
  ${CMAKE_CURRENT_LIST_DIR}/town_lookup.h
  ${CMAKE_CURRENT_LIST_DIR}/town_lookup.cpp)
target_link_libraries(map_towns PUBLIC map_geo datalist_files foundation Qt6::Core)
list(APPEND MAP_LIBS map_towns)

file(GLOB _towns_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests/towns_*.cpp)
if(_towns_tests)
  kestrap_add_test(map_towns_tests SOURCES ${_towns_tests} LIBS map_towns)
  if(TARGET map_towns_tests)
    add_dependencies(map_towns_tests datas)  # the shipped tables, as the program reads them
  endif()
endif()
