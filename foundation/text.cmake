# Text kernel, utility routines and value lists (no Qt Widgets), and the
# control-settings ini file (Qt Widgets).
add_library(foundation_text STATIC
  text_kernel.h text_kernel.cpp
  util.h util.cpp
  util2.h util2.cpp
  value_lists.h value_lists.cpp
)
target_link_libraries(foundation_text PUBLIC platform Qt6::Core)
list(APPEND FOUNDATION_LIBS foundation_text)

add_library(foundation_text_ui STATIC
  control_ini.h control_ini.cpp
)
target_link_libraries(foundation_text_ui PUBLIC foundation_text Qt6::Widgets)
list(APPEND FOUNDATION_UI_LIBS foundation_text_ui)

kestrap_add_test(foundation_text_tests
  SOURCES tests/text_kernel_test.cpp tests/text_util_test.cpp tests/text_value_lists_test.cpp
  LIBS foundation_text)

kestrap_add_test(foundation_text_ui_tests
  SOURCES tests/text_control_ini_test.cpp
  LIBS foundation_text_ui
  GUI)
