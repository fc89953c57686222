# Language dictionary and translation (no Qt Widgets), and the translated
# windows, message boxes, input dialogs and small controls (Widgets).
add_library(foundation_loc STATIC
  translate.h translate.cpp
  format_size.h format_size.cpp
)
target_link_libraries(foundation_loc PUBLIC platform foundation_text Qt6::Core Qt6::Gui)
list(APPEND FOUNDATION_LIBS foundation_loc)

add_library(foundation_loc_ui STATIC
  trad_form.h trad_form.cpp
  msg_dialog.h msg_dialog.cpp
  small_controls.h small_controls.cpp
)
target_link_libraries(foundation_loc_ui PUBLIC foundation_loc Qt6::Widgets)
list(APPEND FOUNDATION_UI_LIBS foundation_loc_ui)

kestrap_add_test(foundation_loc_tests
  SOURCES tests/loc_translate_test.cpp tests/loc_dictionary_files_test.cpp
  LIBS foundation_loc)
# What every window test shares: the windows the program opens, seen by
# their show events and answered as a user would (Qt Widgets only).
if(KESTRAP_TESTS OR KESTRAP_BENCH)
  add_library(foundation_window_testing STATIC testing/window_watch.h testing/window_watch.cpp)
  target_include_directories(foundation_window_testing PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(foundation_window_testing PUBLIC Qt6::Widgets)
endif()

kestrap_add_test(foundation_loc_ui_tests GUI
  SOURCES tests/loc_trad_form_test.cpp tests/loc_msg_dialog_test.cpp tests/loc_small_controls_test.cpp
          tests/window_watch_test.cpp
  LIBS foundation_loc_ui foundation_window_testing)
