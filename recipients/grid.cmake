# The recipient grid of the main window (Qt Widgets).
add_library(recipients_grid STATIC
  recipient_grid.h recipient_grid.cpp
  sent_marking_form.h sent_marking_form.cpp
)
target_include_directories(recipients_grid PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(recipients_grid PUBLIC recipients_lists datalist_ui foundation_ui Qt6::Widgets)
list(APPEND RECIPIENTS_UI_LIBS recipients_grid)

kestrap_add_test(recipients_grid_tests GUI
  SOURCES tests/recipient_grid_test.cpp
  LIBS recipients_grid)
