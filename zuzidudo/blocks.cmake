# Block library of the spam-scoring library: text slices, block lists, codecs
# and hash tables (`zuzidudo_blocks`, linked by the main program too), and
# word graphs, regexes, token shapes and mail dates (`zuzidudo_text`).
set(_zb ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_blocks STATIC
  ${_zb}/block.h ${_zb}/block.cpp
  ${_zb}/block_list.h ${_zb}/block_list.cpp
  ${_zb}/codecs.h ${_zb}/codecs.cpp
  ${_zb}/hash_tab.h ${_zb}/hash_tab.cpp)
target_include_directories(zuzidudo_blocks PUBLIC ${CMAKE_SOURCE_DIR})
set_target_properties(zuzidudo_blocks PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

add_library(zuzidudo_text STATIC
  ${_zb}/block_dawg.h ${_zb}/block_dawg.cpp
  ${_zb}/regex_helpers.h ${_zb}/regex_helpers.cpp
  ${_zb}/token_shapes.h ${_zb}/token_shapes.cpp
  ${_zb}/mail_date.h ${_zb}/mail_date.cpp)
target_include_directories(zuzidudo_text PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_text PUBLIC zuzidudo_blocks PkgConfig::PCRE2)
set_target_properties(zuzidudo_text PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

list(APPEND ZUZIDUDO_LIBS zuzidudo_blocks zuzidudo_text)

# Compiles a word list into a GHD image (tools/ghd_build.cpp).
add_executable(ghd_build ${CMAKE_SOURCE_DIR}/tools/ghd_build.cpp)
target_link_libraries(ghd_build PRIVATE zuzidudo_text)
set_target_properties(ghd_build PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

file(GLOB _zb_tests CONFIGURE_DEPENDS ${_zb}/tests/blocks_*.cpp)
if(_zb_tests)
  kestrap_add_test(zuzidudo_blocks_tests SOURCES ${_zb_tests} LIBS zuzidudo_text)
endif()

# libFuzzer targets over the image loaders and the text parsers (clang only).
zuzidudo_fuzz_targets(TARGETS hash_image ghd_image parsers LINK zuzidudo_text
  INSTRUMENT zuzidudo_blocks zuzidudo_text)
unset(_zb)
