# The send engine: preparation, the send loop, relay mode (logic only, no Qt
# Widgets). The campaign, the blacklists and the sent marking are reached
# through TSendHost.
add_library(sending_session STATIC
  send_state.h send_session.h send_session.cpp
)
target_link_libraries(sending_session PUBLIC sending_builder sending_smtp recipients_lists datalist_engine zuzidudo_blocks foundation_shell Qt6::Core)
list(APPEND SENDING_LIBS sending_session)

# Driven over campaign folders with the recipient list, the blacklists and
# the sent marking of the recipients folder; a real SMTP server on loopback.
find_program(KESTRAP_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH)
kestrap_add_test(sending_session_tests CASES_PER_ENTRY 4
  SOURCES
    tests/send_fixture.h tests/send_fixture.cpp
    tests/smtp_test_server.h tests/smtp_test_server.cpp
    tests/send_session_test.cpp
    tests/send_peer_test.cpp
    tests/held_loop.h tests/slow_peer_test.cpp
  LIBS sending_session recipients_lists)
if(TARGET sending_session_tests)
  add_dependencies(sending_session_tests datas)
  target_compile_definitions(sending_session_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests")
endif()
