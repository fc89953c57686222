# The application shell: settings, start-up decisions and the single-instance
# hand-over (no Qt Widgets), and the main window with its life cycle (Widgets).
set(SHELL_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(app_shell STATIC
  ${SHELL_DIR}/settings.h ${SHELL_DIR}/settings.cpp
)
target_include_directories(app_shell PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(app_shell PRIVATE KESTRAP_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(app_shell PUBLIC foundation Qt6::Core Qt6::Network)

kestrap_add_test(app_shell_tests
  SOURCES ${SHELL_DIR}/tests/shell_settings_test.cpp
  LIBS app_shell)
