# The embedded-page host: the "res" scheme serving the page library and the
# `window.external` bridge of interface pages (Qt WebEngine widgets).
add_library(foundation_page_ui STATIC
  page_host.h page_host.cpp
)
target_link_libraries(foundation_page_ui PUBLIC foundation_shell Qt6::WebEngineWidgets Qt6::WebChannel)
list(APPEND FOUNDATION_UI_LIBS foundation_page_ui)

kestrap_add_test(foundation_page_ui_tests GUI
  SOURCES tests/page_host_test.cpp
  LIBS foundation_page_ui)
