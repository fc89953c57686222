# The message content model: references and their safe file names, the
# object store, the reference rewriting, the header lines, merge fields,
# downloads, and the builder's view of the message (no Qt Widgets).
add_library(content_model STATIC
  content_refs.h content_refs.cpp
  content_fetch.h content_fetch.cpp
  content_model.h content_model.cpp
  content_rewrite.cpp
  content_header.h content_header.cpp
  content_fields.h content_fields.cpp
  content_msg_source.h content_msg_source.cpp
  content_lists.h content_lists.cpp
)
target_link_libraries(content_model PUBLIC foundation_text foundation_html foundation_loc sending_builder datalist_files Qt6::Core Qt6::Network
  PRIVATE ZLIB::ZLIB foundation_shell content_sources)
list(APPEND CONTENT_LIBS content_model)

kestrap_add_test(content_model_tests
  SOURCES tests/content_refs_test.cpp tests/content_header_test.cpp tests/content_fields_test.cpp
          tests/content_store_test.cpp tests/content_rewrite_test.cpp
          tests/content_lists_test.cpp
  LIBS content_model)

# The header page on the page host and the objects and attachments panels.
add_library(content_panels_ui STATIC
  content_header_view.h content_header_view.cpp
  content_panels.h content_panels.cpp
  content_services_ui.h content_services_ui.cpp
)
target_link_libraries(content_panels_ui PUBLIC content_model foundation_page_ui foundation_loc_ui datalist_grid Qt6::Widgets)
list(APPEND CONTENT_UI_LIBS content_panels_ui)

kestrap_add_test(content_panels_ui_tests GUI
  SOURCES tests/content_header_view_test.cpp tests/content_panels_test.cpp
  LIBS content_panels_ui foundation_page_testing)
