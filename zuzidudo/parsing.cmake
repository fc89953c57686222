# HTML, link, header and text reading of the spam-scoring library: the HTML
# scanner and its tables, the HTML body walker, links, domains and phone
# numbers, Received headers and mailbox lists, the plain-text walker and the
# word tokenizer (`zuzidudo_html`).
set(_zh ${CMAKE_CURRENT_LIST_DIR})

# The tag-name table and the public-suffix graph, compiled at build time by
# our own hash-file and word-graph code.
add_executable(make_zuzidudo_images ${CMAKE_SOURCE_DIR}/tools/make_zuzidudo_images.cpp)
target_link_libraries(make_zuzidudo_images PRIVATE zuzidudo_text)
set_target_properties(make_zuzidudo_images PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)
set(_zh_images ${CMAKE_CURRENT_BINARY_DIR}/zuzidudo_images.cpp)
add_custom_command(OUTPUT ${_zh_images}
  COMMAND make_zuzidudo_images ${_zh}/data/public_suffixes.txt ${_zh_images}
  DEPENDS make_zuzidudo_images ${_zh}/data/public_suffixes.txt ${_zh}/html_tags.h
  COMMENT "Compiling the spam library's tag and suffix tables")

add_library(zuzidudo_html STATIC
  ${_zh}/html_tags.h ${_zh}/html_scan.h ${_zh}/html_scan.cpp ${_zh}/html_tables.cpp
  ${_zh}/block_url.h ${_zh}/block_url.cpp
  ${_zh}/html_walker.h ${_zh}/html_walker.cpp
  ${_zh}/block_received.h ${_zh}/block_received.cpp
  ${_zh}/block_email.h ${_zh}/block_email.cpp
  ${_zh}/text_walker.h ${_zh}/text_walker.cpp
  ${_zh}/word_tokenizer.h ${_zh}/word_tokenizer.cpp
  ${_zh_images})
target_include_directories(zuzidudo_html PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_html PUBLIC zuzidudo_text zuzidudo_mime)
set_target_properties(zuzidudo_html PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_html)

foreach(_t html headers words)
  file(GLOB _zh_tests CONFIGURE_DEPENDS ${_zh}/tests/${_t}_*.cpp)
  if(_zh_tests)
    kestrap_add_test(zuzidudo_${_t}_tests SOURCES ${_zh_tests} LIBS zuzidudo_html zuzidudo_mime)
  endif()
endforeach()
unset(_zh)

# libFuzzer targets over the walkers and parsers (clang only).
zuzidudo_fuzz_targets(TARGETS html text headers LINK zuzidudo_html
  INSTRUMENT zuzidudo_html zuzidudo_mime)
