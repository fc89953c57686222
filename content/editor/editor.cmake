# The editor's rules without a browser engine (clipboard fragments, links,
# image sizes, table attribute texts, number fields).
add_library(content_editor STATIC
  editor_rules.h editor_rules.cpp
)
target_include_directories(content_editor PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(content_editor PUBLIC Qt6::Core Qt6::Gui)

kestrap_add_test(content_editor_tests
  SOURCES tests/editor_rules_test.cpp
  LIBS content_editor)
