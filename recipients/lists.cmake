# The recipient list of the main window, the blacklists and the sent marking
# (logic only, no Qt Widgets).
add_library(recipients_lists STATIC
  recipient_list.h recipient_list.cpp
  recipient_fields.h recipient_fields.cpp
  blacklist.h blacklist.cpp
  sent_marking.h sent_marking.cpp
  received_record.h received_record.cpp
)
target_include_directories(recipients_lists PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(recipients_lists PUBLIC datalist_files datalist_engine foundation_text Qt6::Core)
list(APPEND RECIPIENTS_LIBS recipients_lists)

kestrap_add_test(recipients_lists_tests
  SOURCES
    tests/blacklist_test.cpp
    tests/recipient_list_test.cpp
    tests/sent_marking_test.cpp
  LIBS recipients_lists)
