# The shell's logic without widgets (library app_shell): the settings, the
# single instance, the start-up decisions, the command line, the rules of the
# window's frame, the update client and the developer tools' generator of
# results.
set(SHELL_CORE_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(app_shell STATIC
  ${SHELL_CORE_DIR}/settings.h ${SHELL_CORE_DIR}/settings.cpp
  ${SHELL_CORE_DIR}/instance.h ${SHELL_CORE_DIR}/instance.cpp
  ${SHELL_CORE_DIR}/startup.h ${SHELL_CORE_DIR}/startup.cpp
  ${SHELL_CORE_DIR}/command_line.h ${SHELL_CORE_DIR}/command_line.cpp
  ${SHELL_CORE_DIR}/main_frame.h ${SHELL_CORE_DIR}/main_frame.cpp
  ${SHELL_CORE_DIR}/update_client.h ${SHELL_CORE_DIR}/update_client.cpp
  ${SHELL_CORE_DIR}/dev_tools.h ${SHELL_CORE_DIR}/dev_tools.cpp
)
target_include_directories(app_shell PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(app_shell PUBLIC foundation Qt6::Core Qt6::Network)

kestrap_add_test(app_shell_tests
  SOURCES ${SHELL_CORE_DIR}/tests/shell_settings_test.cpp ${SHELL_CORE_DIR}/tests/shell_startup_test.cpp
          ${SHELL_CORE_DIR}/tests/shell_instance_test.cpp ${SHELL_CORE_DIR}/tests/shell_main_frame_test.cpp
          ${SHELL_CORE_DIR}/tests/shell_update_test.cpp ${SHELL_CORE_DIR}/tests/shell_dev_tools_test.cpp
  LIBS app_shell)
if(KESTRAP_TESTS)
  add_executable(app_shell_instance_probe ${SHELL_CORE_DIR}/tests/instance_probe.cpp)
  set_target_properties(app_shell_instance_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRAP_TEST_BIN_DIR})
  target_link_libraries(app_shell_instance_probe PRIVATE app_shell)
  add_dependencies(app_shell_tests app_shell_instance_probe)
  target_compile_definitions(app_shell_tests PRIVATE KESTRAP_TEST_BIN="${KESTRAP_TEST_BIN_DIR}")
endif()
