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
target_link_libraries(zuzidudo_keywords PUBLIC zuzidudo_text ${CMAKE_DL_LIBS})
set_target_properties(zuzidudo_keywords PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_keywords)

file(GLOB _zk_tests CONFIGURE_DEPENDS ${_zk}/tests/keywords_*.cpp)
if(_zk_tests)
  kestrap_add_test(zuzidudo_keywords_tests SOURCES ${_zk_tests} LIBS zuzidudo_keywords)
endif()
unset(_zk)
