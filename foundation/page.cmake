# The embedded-page host: the "res" scheme serving the page library and the
# `window.external` bridge of interface pages (Qt WebEngine widgets).
add_library(foundation_page_ui STATIC
  page_host.h page_host.cpp
)
target_link_libraries(foundation_page_ui PUBLIC foundation_shell Qt6::WebEngineWidgets Qt6::WebChannel)
list(APPEND FOUNDATION_UI_LIBS foundation_page_ui)

# What tests of interface pages share: waiting on the engine, running scripts.
# The clicks go through the window, as the user's do.
if(KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_library(foundation_page_testing STATIC testing/page_testing.h testing/page_testing.cpp)
  target_link_libraries(foundation_page_testing PUBLIC foundation_page_ui PRIVATE Qt6::Test)
endif()

kestrap_add_test(foundation_page_ui_tests GUI
  SOURCES tests/page_host_test.cpp
  LIBS foundation_page_ui foundation_page_testing)
if(TARGET foundation_page_ui_tests)
  add_dependencies(foundation_page_ui_tests datas)  # the menus' texts come from the dictionary
endif()
