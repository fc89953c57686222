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

# The WYSIWYG editing control and the views of the message.
add_library(content_editor_ui STATIC
  html_editor.h html_editor.cpp editor_layer.js editor.qrc
  editor_content.h editor_views.h editor_views.cpp editor_dialogs.h editor_dialogs.cpp
)
target_link_libraries(content_editor_ui PUBLIC content_editor foundation_page_ui foundation_ui datalist_files
  Qt6::Widgets Qt6::WebEngineWidgets Qt6::WebChannel Qt6::PrintSupport)

kestrap_add_test(content_editor_ui_tests GUI CASES_PER_ENTRY 4
  SOURCES tests/html_editor_test.cpp tests/editor_views_test.cpp
  LIBS content_editor_ui foundation_page_testing foundation_shell_fixture foundation_window_testing)
