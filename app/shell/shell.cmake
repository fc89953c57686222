# The application shell: settings, start-up decisions and the single-instance
# hand-over (no Qt Widgets), and the main window with its life cycle (Widgets).
set(SHELL_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(app_shell STATIC
  ${SHELL_DIR}/settings.h ${SHELL_DIR}/settings.cpp
  ${SHELL_DIR}/instance.h ${SHELL_DIR}/instance.cpp
  ${SHELL_DIR}/startup.h ${SHELL_DIR}/startup.cpp
  ${SHELL_DIR}/command_line.h ${SHELL_DIR}/command_line.cpp
  ${SHELL_DIR}/main_frame.h ${SHELL_DIR}/main_frame.cpp
  ${SHELL_DIR}/update_client.h ${SHELL_DIR}/update_client.cpp
  ${SHELL_DIR}/dev_tools.h ${SHELL_DIR}/dev_tools.cpp
)
target_include_directories(app_shell PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(app_shell PUBLIC foundation Qt6::Core Qt6::Network)

kestrap_add_test(app_shell_tests
  SOURCES ${SHELL_DIR}/tests/shell_settings_test.cpp ${SHELL_DIR}/tests/shell_startup_test.cpp
          ${SHELL_DIR}/tests/shell_instance_test.cpp ${SHELL_DIR}/tests/shell_main_frame_test.cpp
          ${SHELL_DIR}/tests/shell_update_test.cpp ${SHELL_DIR}/tests/shell_dev_tools_test.cpp
  LIBS app_shell)
if(KESTRAP_TESTS)
  add_executable(app_shell_instance_probe ${SHELL_DIR}/tests/instance_probe.cpp)
  set_target_properties(app_shell_instance_probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRAP_TEST_BIN_DIR})
  target_link_libraries(app_shell_instance_probe PRIVATE app_shell)
  add_dependencies(app_shell_tests app_shell_instance_probe)
  target_compile_definitions(app_shell_tests PRIVATE KESTRAP_TEST_BIN="${KESTRAP_TEST_BIN_DIR}")
endif()

add_library(app_shell_ui STATIC
  ${SHELL_DIR}/main_form.h ${SHELL_DIR}/main_form.cpp ${SHELL_DIR}/main_form_frame.cpp
  ${SHELL_DIR}/main_language.cpp
  ${SHELL_DIR}/main_content.h ${SHELL_DIR}/main_content.cpp ${SHELL_DIR}/main_content_pages.cpp
  ${SHELL_DIR}/main_content_commands.cpp ${SHELL_DIR}/main_content_links.cpp
  ${SHELL_DIR}/main_links_tab.h ${SHELL_DIR}/main_links_tab.cpp
  ${SHELL_DIR}/send_host.h ${SHELL_DIR}/send_host.cpp ${SHELL_DIR}/send_host_message.cpp
  ${SHELL_DIR}/send_host_check.cpp ${SHELL_DIR}/send_host_menus.cpp ${SHELL_DIR}/send_host_tracking.cpp
  ${SHELL_DIR}/recipients_host.h ${SHELL_DIR}/recipients_host.cpp
  ${SHELL_DIR}/main_blacklists.h ${SHELL_DIR}/main_blacklists.cpp
  ${SHELL_DIR}/options_form.h ${SHELL_DIR}/options_form.cpp
  ${SHELL_DIR}/program.h ${SHELL_DIR}/program.cpp
  ${SHELL_DIR}/main_tracking.h ${SHELL_DIR}/main_tracking.cpp
  ${SHELL_DIR}/main_results_page.h ${SHELL_DIR}/main_results_page.cpp
  ${SHELL_DIR}/map_host.h ${SHELL_DIR}/map_host.cpp ${SHELL_DIR}/map_host_grid.cpp
  ${SHELL_DIR}/main_recipients.h ${SHELL_DIR}/main_recipients.cpp ${SHELL_DIR}/main_form_recipients.cpp
  ${SHELL_DIR}/main_form_tracking.cpp ${SHELL_DIR}/main_form_devtools.cpp
  ${SHELL_DIR}/main_icons.h ${SHELL_DIR}/main_icons.cpp
  ${SHELL_DIR}/content_commands.h ${SHELL_DIR}/content_commands.cpp
  ${SHELL_DIR}/recipient_sources_host.h ${SHELL_DIR}/recipient_sources_host.cpp
)
target_link_libraries(app_shell_ui PUBLIC app_shell app_campaigns_ui sending_pages_ui sending_session content_model content_editor_ui recipients_ui foundation_ui Qt6::Widgets Qt6::WebEngineWidgets Qt6::Network)
target_link_libraries(app_shell_ui PUBLIC map_panel_ui tracking_results)
target_link_libraries(app_shell_ui PUBLIC tracking_report_ui tracking_mark_ui tracking_legend_ui)
target_link_libraries(app_shell_ui PUBLIC content_panels_ui app_campaigns_content)
target_link_libraries(app_shell_ui PUBLIC recipients_card_ui recipients_views recipients_commands tracking_net)
target_link_libraries(app_shell_ui PUBLIC content_sources_ui content_templates_ui)
target_link_libraries(app_shell_ui PUBLIC recipients_import_ui tracking_ui)

# A test program that drives the real main window offscreen.
function(kestrap_add_window_test name)
  cmake_parse_arguments(W "" "" "SOURCES;LIBS" ${ARGN})
  kestrap_add_test(${name} GUI SOURCES ${W_SOURCES} LIBS app_shell_ui foundation_page_testing ${W_LIBS})
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/foundation/tests)
  endif()
endfunction()

kestrap_add_window_test(app_shell_ui_tests
  SOURCES ${SHELL_DIR}/tests/shell_main_form_test.cpp ${SHELL_DIR}/tests/shell_options_test.cpp
          ${SHELL_DIR}/tests/shell_tracking_test.cpp
          ${SHELL_DIR}/tests/shell_content_commands_test.cpp ${SHELL_DIR}/tests/shell_links_tab_test.cpp)
kestrap_add_window_test(app_shell_language_tests SOURCES ${SHELL_DIR}/tests/shell_language_test.cpp)
kestrap_add_window_test(app_shell_recipients_tests
  SOURCES ${SHELL_DIR}/tests/shell_recipients_host_test.cpp ${SHELL_DIR}/tests/shell_map_host_test.cpp
          ${SHELL_DIR}/tests/shell_recipients_wiring_test.cpp)
kestrap_add_window_test(app_shell_map_menu_tests
  SOURCES ${SHELL_DIR}/tests/shell_map_menu_test.cpp ${SHELL_DIR}/tests/shell_map_menu_grid.cpp)
kestrap_add_window_test(app_shell_first_hour_tests SOURCES ${SHELL_DIR}/tests/shell_first_hour_test.cpp)
kestrap_add_window_test(app_shell_results_first_hour_tests SOURCES ${SHELL_DIR}/tests/shell_results_first_hour_test.cpp)

kestrap_add_test(app_shell_message_commands_tests GUI
  SOURCES ${SHELL_DIR}/tests/shell_message_commands_test.cpp
  LIBS app_shell_ui foundation_page_testing)
if(TARGET app_shell_message_commands_tests)
  target_include_directories(app_shell_message_commands_tests PRIVATE ${CMAKE_SOURCE_DIR}/foundation/tests)
endif()

kestrap_add_test(app_shell_send_tests GUI
  SOURCES ${SHELL_DIR}/tests/shell_send_host_test.cpp ${SHELL_DIR}/tests/shell_message_road_test.cpp
  LIBS app_shell_ui foundation_page_testing tracking_service)
if(TARGET app_shell_send_tests)
  target_compile_definitions(app_shell_send_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_SOURCE_DIR}/sending/tests"
    SMTP_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/sending/tests/data/smtp")
endif()


# A send from the window against scripted SMTP servers on loopback.
if(KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
kestrap_add_window_test(app_shell_send_window_tests
  SOURCES ${SHELL_DIR}/tests/shell_send_window_test.cpp
          ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.h ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.cpp
  LIBS Qt6::Test)
