# Keyword lists of the spam-scoring library: the ".kws" compiler, the
# dictionary over compiled images, and the built-in image, which the build
# compiles from data/spam/Quozan.kws with the library's own compiler.
set(_zk ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_keywords STATIC
  ${_zk}/keyword_image.h
  ${_zk}/keyword_compiler.h ${_zk}/keyword_compiler.cpp
  ${_zk}/keyword_dico.h ${_zk}/keyword_dico.cpp ${_zk}/keyword_compare.cpp
  ${_zk}/library_path.h ${_zk}/library_path.cpp)
target_include_directories(zuzidudo_keywords PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_keywords PUBLIC zuzidudo_html ${CMAKE_DL_LIBS})
set_target_properties(zuzidudo_keywords PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_keywords)

file(GLOB _zk_tests CONFIGURE_DEPENDS ${_zk}/tests/keywords_*.cpp)
if(_zk_tests)
  kestrap_add_test(zuzidudo_keywords_tests SOURCES ${_zk_tests} LIBS zuzidudo_keywords)
endif()
unset(_zk)

# The built-in tables: the sources are UTF-8 in zuzidudo/keywords/, converted
# to Windows-1252, compiled by the library's own compiler (kw_build, ghd_build)
# and embedded as constant arrays.
set(_zk ${CMAKE_CURRENT_LIST_DIR})
add_executable(kw_build ${CMAKE_SOURCE_DIR}/tools/kw_build.cpp)
target_link_libraries(kw_build PRIVATE zuzidudo_keywords)
set_target_properties(kw_build PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tools)

set(_kg ${CMAKE_CURRENT_BINARY_DIR}/builtin)
set(_ksrc ${_zk}/keywords/Quozan.kws ${_zk}/keywords/BlackDomains.txt ${_zk}/keywords/SpamPhones.txt)
add_custom_command(OUTPUT ${_kg}/Quozan.kws ${_kg}/BlackDomains.txt ${_kg}/SpamPhones.txt
  COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/to_cp1252.py
    ${_zk}/keywords/Quozan.kws ${_kg}/Quozan.kws
    ${_zk}/keywords/BlackDomains.txt ${_kg}/BlackDomains.txt
    ${_zk}/keywords/SpamPhones.txt ${_kg}/SpamPhones.txt
  DEPENDS ${_ksrc} ${CMAKE_SOURCE_DIR}/tools/to_cp1252.py ${CMAKE_SOURCE_DIR}/tools/lay_datas.py
  COMMENT "Converting the spam keyword sources")
add_custom_command(OUTPUT ${_kg}/Quozan.kwo
  COMMAND kw_build compile ${_kg}/Quozan.kws ${_kg}/Quozan.kwo
  DEPENDS kw_build ${_kg}/Quozan.kws
  COMMENT "Compiling the built-in keyword image")
add_custom_command(OUTPUT ${_kg}/BlackDomains.ghd
  COMMAND ghd_build ${_kg}/BlackDomains.txt ${_kg}/BlackDomains.ghd
  DEPENDS ghd_build ${_kg}/BlackDomains.txt)
add_custom_command(OUTPUT ${_kg}/SpamPhones.img
  COMMAND kw_build phones ${_kg}/SpamPhones.txt ${_kg}/SpamPhones.img
  DEPENDS kw_build ${_kg}/SpamPhones.txt)
foreach(_pair "BuiltinKeywordData;Quozan.kwo;builtin_keywords.cpp"
              "BlackDomainsData;BlackDomains.ghd;black_domains.cpp"
              "SpamPhonesData;SpamPhones.img;spam_phones.cpp")
  list(GET _pair 0 _sym)
  list(GET _pair 1 _in)
  list(GET _pair 2 _out)
  add_custom_command(OUTPUT ${_kg}/${_out}
    COMMAND kw_build embed ${_sym} ${_kg}/${_in} ${_kg}/${_out}
    DEPENDS kw_build ${_kg}/${_in})
endforeach()

add_library(zuzidudo_builtin STATIC
  ${_zk}/qz_def.h ${_zk}/builtin_tables.h ${_zk}/builtin_tables.cpp
  ${_kg}/builtin_keywords.cpp ${_kg}/black_domains.cpp ${_kg}/spam_phones.cpp)
target_include_directories(zuzidudo_builtin PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_builtin PUBLIC zuzidudo_keywords)
set_target_properties(zuzidudo_builtin PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_builtin)

file(GLOB _zb_builtin_tests CONFIGURE_DEPENDS ${_zk}/tests/builtin_*.cpp)
if(_zb_builtin_tests)
  kestrap_add_test(zuzidudo_builtin_tests SOURCES ${_zb_builtin_tests} LIBS zuzidudo_builtin zuzidudo_message)
endif()
unset(_kg)
unset(_ksrc)
unset(_zk)

zuzidudo_fuzz_targets(TARGETS keywords LINK zuzidudo_keywords INSTRUMENT zuzidudo_keywords)
