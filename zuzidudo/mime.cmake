# MIME reading of the spam-scoring library: charsets, encoded words, body
# decoding, the part tree of a message and delivery-status reports.
set(_zm ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_mime STATIC
  ${_zm}/charsets.h ${_zm}/charsets.cpp
  ${_zm}/charset_tables.h ${_zm}/charset_tables.cpp
  ${_zm}/encoded_words.h ${_zm}/encoded_words.cpp
  ${_zm}/body_decoding.h ${_zm}/body_decoding.cpp
  ${_zm}/mime_parts.h ${_zm}/mime_parts.cpp
  ${_zm}/dsn.h ${_zm}/dsn.cpp)
target_include_directories(zuzidudo_mime PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_mime PUBLIC zuzidudo_blocks)
set_target_properties(zuzidudo_mime PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_mime)

file(GLOB _zm_tests CONFIGURE_DEPENDS ${_zm}/tests/mime_*.cpp)
if(_zm_tests)
  kestrap_add_test(zuzidudo_mime_tests SOURCES ${_zm_tests} LIBS zuzidudo_mime Qt6::Core)
endif()
unset(_zm)
