# The services the shell offers to the subsystems above it, the user data
# folder, the settings files' checks, the stored-password cipher and the
# Internet proxy, the hourglass of long operations (no Qt Widgets).
add_library(foundation_shell STATIC
  shell_services.h shell_services.cpp
  busy_cursor.h busy_cursor.cpp
  included_lists.h included_lists.cpp
  data_folder.h data_folder.cpp
  settings_files.h settings_files.cpp
  password_cipher.h password_cipher.cpp
  proxy_settings.h proxy_settings.cpp
  program_version.h program_version.cpp
)
target_compile_definitions(foundation_shell PRIVATE KESTRAP_PROJECT_VERSION="${PROJECT_VERSION}")
target_link_libraries(foundation_shell PUBLIC platform foundation_text foundation_loc Qt6::Core Qt6::Network PkgConfig::GCRYPT
  PRIVATE Qt6::Gui)
list(APPEND FOUNDATION_LIBS foundation_shell)

# The shell stand-in that tests of every subsystem register.
if(KESTRAP_TESTS)
  add_library(foundation_shell_fixture STATIC testing/shell_fixture.h testing/shell_fixture.cpp)
  target_link_libraries(foundation_shell_fixture PUBLIC foundation_shell)
endif()

kestrap_add_test(foundation_shell_tests GUI
  SOURCES tests/shell_cipher_test.cpp tests/shell_data_folder_test.cpp tests/shell_proxy_test.cpp
          tests/shell_settings_files_test.cpp tests/shell_busy_cursor_test.cpp
          tests/shell_included_lists_test.cpp
  LIBS foundation_shell foundation_shell_fixture)
