# Text heuristics shared by the spam rules (trigram statistics, random
# strings, sender tests) and their built-in tables.
set(_zf ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_filter STATIC
  ${_zf}/filter_util.h ${_zf}/filter_util.cpp
  ${_zf}/trigram_tables.cpp)
target_include_directories(zuzidudo_filter PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_filter PUBLIC zuzidudo_html)
set_target_properties(zuzidudo_filter PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_filter)

file(GLOB _zf_tests CONFIGURE_DEPENDS ${_zf}/tests/filter_*.cpp)
if(_zf_tests)
  kestrap_add_test(zuzidudo_filter_tests SOURCES ${_zf_tests} LIBS zuzidudo_filter)
endif()
unset(_zf)
