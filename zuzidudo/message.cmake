# The parsed message of the spam-scoring library: headers, hops, dates,
# mailboxes, identifiers, bodies, links, the rules' field vocabulary and the
# message-info file.
set(_zq ${CMAKE_CURRENT_LIST_DIR})
add_library(zuzidudo_message STATIC
  ${_zq}/message_ids.h ${_zq}/message_ids.cpp
  ${_zq}/parsed_msg.h ${_zq}/parsed_msg.cpp ${_zq}/parsed_msg_body.cpp ${_zq}/parsed_msg_fields.cpp)
target_include_directories(zuzidudo_message PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(zuzidudo_message PUBLIC zuzidudo_html zuzidudo_filter zuzidudo_keywords)
set_target_properties(zuzidudo_message PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
list(APPEND ZUZIDUDO_LIBS zuzidudo_message)

file(GLOB _zq_tests CONFIGURE_DEPENDS ${_zq}/tests/message_*.cpp)
if(_zq_tests)
  kestrap_add_test(zuzidudo_message_tests SOURCES ${_zq_tests} LIBS zuzidudo_message)
endif()
unset(_zq)

zuzidudo_fuzz_targets(TARGETS message LINK zuzidudo_message INSTRUMENT zuzidudo_message zuzidudo_filter)
