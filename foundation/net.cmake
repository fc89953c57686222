# The program's one HTTP layer (the Internet context with its connection
# check, sessions, requests and the failure texts), used by the tracking
# client, the fetch window and the link check (no Qt Widgets).
add_library(foundation_net STATIC
  internet.h internet.cpp
)
target_link_libraries(foundation_net PUBLIC foundation_shell foundation_loc Qt6::Core Qt6::Network)
list(APPEND FOUNDATION_LIBS foundation_net)

kestrap_add_test(foundation_net_tests
  SOURCES testing/scripted_server.h tests/net_http_request_test.cpp
  LIBS foundation_net)
if(TARGET foundation_net_tests)
  add_dependencies(foundation_net_tests datas)  # the failure texts come from the dictionary
endif()
