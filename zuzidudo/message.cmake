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

if(KESTRAP_FUZZ AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  foreach(_l zuzidudo_message zuzidudo_filter)
    target_compile_options(${_l} PRIVATE -fsanitize=fuzzer-no-link,address,undefined)
    target_link_options(${_l} INTERFACE -fsanitize=address,undefined)
  endforeach()
  add_executable(fuzz_message ${CMAKE_CURRENT_LIST_DIR}/fuzz/fuzz_message.cpp)
  target_link_libraries(fuzz_message PRIVATE zuzidudo_message)
  target_compile_options(fuzz_message PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(fuzz_message PRIVATE -fsanitize=fuzzer,address,undefined)
  set_target_properties(fuzz_message PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
