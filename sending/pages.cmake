# The answers of the pre-send check list (logic only).
add_library(sending_checks STATIC
  check_list.h check_list.cpp
)
target_link_libraries(sending_checks PUBLIC foundation_text foundation_loc Qt6::Core)
list(APPEND SENDING_LIBS sending_checks)

# The sending pages, the check list window, the spam verdict and the SMTP
# settings dialog (windows and pages).
add_library(sending_pages_ui STATIC
  send_pages.h send_pages.cpp
  check_form.h check_form.cpp
)
target_link_libraries(sending_pages_ui PUBLIC sending_checks sending_smtp foundation_page_ui foundation_loc
  Qt6::Widgets Qt6::PrintSupport)
list(APPEND SENDING_UI_LIBS sending_pages_ui)

kestrap_add_test(sending_pages_tests GUI
  SOURCES
    tests/send_pages_test.cpp
    tests/check_list_test.cpp
  LIBS sending_pages_ui)
if(TARGET sending_pages_tests)
  add_dependencies(sending_pages_tests datas)
endif()
