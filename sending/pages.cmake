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
  smtp_setup_form.h smtp_setup_form.cpp
)
target_link_libraries(sending_pages_ui PUBLIC sending_checks sending_smtp foundation_page_ui foundation_loc_ui
  Qt6::Widgets Qt6::PrintSupport)
list(APPEND SENDING_UI_LIBS sending_pages_ui)

kestrap_add_test(sending_pages_tests GUI CASES_PER_ENTRY 4
  SOURCES
    tests/send_pages_test.cpp
    tests/check_list_test.cpp
    tests/smtp_setup_form_test.cpp
  LIBS sending_pages_ui foundation_page_testing)
if(TARGET sending_pages_tests)
  add_dependencies(sending_pages_tests datas)
endif()

# The spam verdict: the library bound by name, the preview message.
add_library(sending_spam STATIC
  spam_check.h spam_check.cpp
)
target_link_libraries(sending_spam PUBLIC sending_builder Qt6::Core)
list(APPEND SENDING_LIBS sending_spam)
target_sources(sending_pages_ui PRIVATE verdict_form.h verdict_form.cpp)
target_link_libraries(sending_pages_ui PUBLIC sending_spam)

if(KESTRAP_TESTS)
  # A stand-in for the spam-scoring library, in a folder of its own.
  add_library(sending_spam_fixture SHARED tests/spam_fixture_library.c)
  set_target_properties(sending_spam_fixture PROPERTIES OUTPUT_NAME Zuzidudo
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/spam_fixture C_VISIBILITY_PRESET hidden)
endif()
kestrap_add_test(sending_spam_tests GUI
  SOURCES tests/builder_fixture.h tests/builder_fixture.cpp tests/spam_check_test.cpp
  LIBS sending_pages_ui)
if(TARGET sending_spam_tests)
  add_dependencies(sending_spam_tests sending_spam_fixture)
  target_compile_definitions(sending_spam_tests PRIVATE SPAM_FIXTURE_DIR="${CMAKE_BINARY_DIR}/spam_fixture"
    BUILDER_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    BUILDER_TEST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tests/mime_check.py")
endif()
