# SMTP client and its line socket (logic only, no Qt Widgets).
add_library(sending_smtp STATIC
  tag_socket.h tag_socket.cpp
  smtp_client.h smtp_client.cpp
)
# Only the foundation areas used here, so a neighbour at work cannot stop this build.
target_link_libraries(sending_smtp PUBLIC foundation_text foundation_loc Qt6::Core Qt6::Network)
list(APPEND SENDING_LIBS sending_smtp)

# The end-to-end tests talk to the system's Python, where the SMTP server
# package of the distribution lives.
find_program(KESTRAP_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
kestrap_add_test(sending_smtp_tests
  SOURCES
    tests/smtp_test_server.h tests/smtp_test_server.cpp
    tests/smtp_socket_test.cpp
    tests/smtp_dialogue_test.cpp
    tests/smtp_peer_test.cpp
    tests/held_loop.h tests/smtp_held_wait_test.cpp
  LIBS sending_smtp)
if(TARGET sending_smtp_tests)
  target_compile_definitions(sending_smtp_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
endif()
