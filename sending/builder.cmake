# Message builder: MIME layout, encodings, merge fields and tracked links,
# Message-IDs and boundaries, the outgoing HTML rewrite, and the stream that
# hands a message to the SMTP client (logic only, no Qt Widgets).
add_library(sending_builder STATIC
  msg_source.h msg_source.cpp
  msg_encoding.h msg_encoding.cpp
  msg_ids.h msg_ids.cpp
  msg_links.h msg_links.cpp
  msg_html_rewrite.h msg_html_rewrite.cpp
  msg_builder.h msg_builder.cpp msg_builder_pieces.cpp
  message_stream.h message_stream.cpp
  msg_charset.h msg_charset.cpp
)
target_link_libraries(sending_builder PUBLIC foundation_text foundation_html foundation_loc recipients_lists Qt6::Core Qt6::Network)
list(APPEND SENDING_LIBS sending_builder)

find_program(KESTRAP_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
kestrap_add_test(sending_builder_tests
  SOURCES
    tests/builder_fixture.h tests/builder_fixture.cpp
    tests/builder_encoding_test.cpp
    tests/builder_fields_test.cpp
    tests/builder_rewrite_test.cpp
    tests/builder_layout_test.cpp
  LIBS sending_builder)
if(TARGET sending_builder_tests)
  target_compile_definitions(sending_builder_tests PRIVATE
    BUILDER_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    BUILDER_TEST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tests/mime_check.py")
endif()

# End to end with the SMTP client and a real SMTP server on loopback.
kestrap_add_test(sending_builder_smtp_tests
  SOURCES tests/builder_fixture.h tests/builder_fixture.cpp tests/builder_smtp_test.cpp
  LIBS sending_builder sending_smtp)
if(TARGET sending_builder_smtp_tests)
  target_compile_definitions(sending_builder_smtp_tests PRIVATE
    BUILDER_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    BUILDER_TEST_SCRIPT="${CMAKE_CURRENT_SOURCE_DIR}/tests/mime_check.py"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
endif()
