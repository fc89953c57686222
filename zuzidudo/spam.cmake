# The verdict: the rule engine and its rules, the X-SPAM header block; the
# shared library's entry points are in exports.cpp.
set(_zs ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_spam STATIC
  ${_zs}/quozan.h
  ${_zs}/spam_filter.h ${_zs}/spam_filter.cpp ${_zs}/spam_checks.cpp ${_zs}/spam_rules.cpp)
target_include_directories(zuzidudo_spam PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_spam PUBLIC zuzidudo_message zuzidudo_builtin)
set_target_properties(zuzidudo_spam PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_spam)

file(GLOB _zs_tests CONFIGURE_DEPENDS ${_zs}/tests/spam_*.cpp)
if(_zs_tests AND KESTRAP_TESTS)
  kestrap_add_test(zuzidudo_spam_tests SOURCES ${_zs_tests} LIBS zuzidudo_spam ${CMAKE_DL_LIBS})
  # The library is loaded by file name, as the program does.
  add_dependencies(zuzidudo_spam_tests Zuzidudo)
  target_compile_definitions(zuzidudo_spam_tests PRIVATE ZUZIDUDO_SO="$<TARGET_FILE:Zuzidudo>")
endif()
unset(_zs)

# Scores the public corpus (tools/fetch_spam_corpus.sh) through the loaded
# library: rate, confusion matrices, agreement with a reference filter.
add_executable(qz_corpus ${CMAKE_SOURCE_DIR}/tools/qz_corpus.cpp)
target_include_directories(qz_corpus PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(qz_corpus PRIVATE PkgConfig::GCRYPT ${CMAKE_DL_LIBS})
add_dependencies(qz_corpus Zuzidudo)
set_target_properties(qz_corpus PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

zuzidudo_fuzz_targets(TARGETS spam LINK zuzidudo_spam INSTRUMENT zuzidudo_spam)
