# The sending pages, the check list, the spam verdict and the SMTP settings
# dialog (windows and pages).
add_library(sending_pages_ui STATIC
  send_pages.h send_pages.cpp
)
target_link_libraries(sending_pages_ui PUBLIC sending_smtp foundation_page_ui foundation_loc Qt6::Widgets)
list(APPEND SENDING_UI_LIBS sending_pages_ui)

kestrap_add_test(sending_pages_tests GUI
  SOURCES
    tests/send_pages_test.cpp
  LIBS sending_pages_ui)
if(TARGET sending_pages_tests)
  add_dependencies(sending_pages_tests datas)
endif()
