# The application shell: settings, start-up decisions and the single-instance
# hand-over (no Qt Widgets), and the main window with its life cycle (Widgets).
set(SHELL_DIR ${CMAKE_CURRENT_LIST_DIR})

# Declared here; each sub-folder's list below adds its sources.
add_library(app_shell_ui STATIC)

# The parts of the shell, one sub-folder each with its own list: core
# declares app_shell and its tests, each page of the window adds its
# sources to app_shell_ui.
include(${SHELL_DIR}/core/core.cmake)
include(${SHELL_DIR}/frame/frame.cmake)
include(${SHELL_DIR}/message/message.cmake)
include(${SHELL_DIR}/recipients/recipients.cmake)
include(${SHELL_DIR}/sending/sending.cmake)
include(${SHELL_DIR}/tracking/tracking.cmake)
include(${SHELL_DIR}/map/map.cmake)

target_link_libraries(app_shell_ui PUBLIC app_shell app_campaigns_ui sending_pages_ui sending_session content_model content_editor_ui recipients_ui foundation_ui Qt6::Widgets Qt6::WebEngineWidgets Qt6::Network)
target_link_libraries(app_shell_ui PUBLIC map_panel_ui tracking_results)
target_link_libraries(app_shell_ui PUBLIC tracking_report_ui tracking_mark_ui tracking_legend_ui)
target_link_libraries(app_shell_ui PUBLIC content_panels_ui app_campaigns_content)
target_link_libraries(app_shell_ui PUBLIC recipients_card_ui recipients_views recipients_commands tracking_net)
target_link_libraries(app_shell_ui PUBLIC content_sources_ui content_templates_ui)
target_link_libraries(app_shell_ui PUBLIC recipients_import_ui tracking_ui)

# A window case keeps about three processors busy: the window and the
# browser engine's processes for its pages.
set(KESTRAP_WINDOW_TEST_PROCESSORS 3)

# A test program that drives the real main window offscreen. Each case
# starts the window, so CTest gives an entry two cases (CASES_PER_ENTRY
# gives fewer to a program whose cases start it several times).
function(kestrap_add_window_test name)
  cmake_parse_arguments(W "" "CASES_PER_ENTRY" "SOURCES;LIBS" ${ARGN})
  if(NOT W_CASES_PER_ENTRY)
    set(W_CASES_PER_ENTRY 2)
  endif()
  kestrap_add_test(${name} GUI CASES_PER_ENTRY ${W_CASES_PER_ENTRY} PROCESSORS ${KESTRAP_WINDOW_TEST_PROCESSORS}
    SOURCES ${W_SOURCES} LIBS app_shell_ui foundation_page_testing foundation_window_testing ${W_LIBS})
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/foundation/tests)
    # The window reads the shipped data folder and loads the spam library.
    add_dependencies(${name} datas Zuzidudo)
  endif()
endfunction()

# Keys pressed in a window's tests go through the window, as the user's do.
if(KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()

kestrap_add_window_test(app_shell_ui_tests
  SOURCES ${SHELL_DIR}/tests/shell_main_form_test.cpp ${SHELL_DIR}/tests/shell_options_test.cpp
          ${SHELL_DIR}/tests/shell_safety_test.cpp ${SHELL_DIR}/tests/shell_page_menus_test.cpp)
# The tracking menu and results page, the message commands and the links tab.
kestrap_add_window_test(app_shell_tracking_ui_tests
  SOURCES ${SHELL_DIR}/tests/shell_tracking_test.cpp
          ${SHELL_DIR}/tests/shell_content_commands_test.cpp ${SHELL_DIR}/tests/shell_links_tab_test.cpp
          ${SHELL_DIR}/tests/shell_link_check_test.cpp
  LIBS Qt6::Test)
kestrap_add_window_test(app_shell_language_tests SOURCES ${SHELL_DIR}/tests/shell_language_test.cpp)
kestrap_add_window_test(app_shell_recipients_tests
  SOURCES ${SHELL_DIR}/tests/shell_recipients_host_test.cpp ${SHELL_DIR}/tests/shell_map_host_test.cpp
          ${SHELL_DIR}/tests/shell_recipients_wiring_test.cpp ${SHELL_DIR}/tests/shell_view_states_test.cpp
  LIBS Qt6::Test)
# The recipient list as the user keeps it: card, columns, counts, marks, imports.
kestrap_add_window_test(app_shell_recipient_list_tests SOURCES ${SHELL_DIR}/tests/shell_recipient_list_test.cpp)
# Imports of every kind in a row, as the window reports them.
kestrap_add_window_test(app_shell_recipient_import_tests
  SOURCES ${SHELL_DIR}/tests/shell_recipient_import_test.cpp
  LIBS Qt6::Sql ${SHAPELIB_LIBRARY})
kestrap_add_window_test(app_shell_map_menu_tests
  SOURCES ${SHELL_DIR}/tests/shell_map_menu_test.cpp ${SHELL_DIR}/tests/shell_map_menu_grid.cpp
          ${SHELL_DIR}/tests/shell_recipient_grid_test.cpp)
# The map's places, labels, outlines and tab, as the running window shows them.
kestrap_add_window_test(app_shell_map_places_tests SOURCES ${SHELL_DIR}/tests/shell_map_places_test.cpp)
kestrap_add_window_test(app_shell_first_hour_tests SOURCES ${SHELL_DIR}/tests/shell_first_hour_test.cpp)
kestrap_add_window_test(app_shell_results_first_hour_tests SOURCES ${SHELL_DIR}/tests/shell_results_first_hour_test.cpp)
# The results page follows its results; the action line, the page and campaign shown.
kestrap_add_window_test(app_shell_results_follow_tests SOURCES ${SHELL_DIR}/tests/shell_results_follow_test.cpp)

kestrap_add_window_test(app_shell_message_commands_tests SOURCES ${SHELL_DIR}/tests/shell_message_commands_test.cpp)
# A campaign's tracking identity and every road that saves it, with a real tracking service.
kestrap_add_window_test(app_shell_campaign_saves_tests CASES_PER_ENTRY 1
  SOURCES ${SHELL_DIR}/tests/shell_campaign_saves_test.cpp ${SHELL_DIR}/tests/window_start.h
  LIBS tracking_service Qt6::Sql ${SHAPELIB_LIBRARY})

# A save pressed while the window loads the campaign's pages, each load held on purpose.
kestrap_add_window_test(app_shell_campaign_loading_tests CASES_PER_ENTRY 1
  SOURCES ${SHELL_DIR}/tests/shell_campaign_loading_test.cpp ${SHELL_DIR}/tests/window_start.h)

# Commands given while a campaign opens, the editor's load held on purpose.
kestrap_add_window_test(app_shell_campaign_reentry_tests CASES_PER_ENTRY 1
  SOURCES ${SHELL_DIR}/tests/shell_campaign_reentry_test.cpp ${SHELL_DIR}/tests/window_start.h)

# The campaign store's long roads, the editor's focus after a new campaign
# and the exports of a campaign named in another alphabet.
kestrap_add_window_test(app_shell_campaign_window_tests CASES_PER_ENTRY 1
  SOURCES ${SHELL_DIR}/tests/shell_campaign_window_test.cpp ${SHELL_DIR}/tests/window_start.h
          ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.h ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.cpp)

kestrap_add_test(app_shell_send_tests GUI CASES_PER_ENTRY 2 PROCESSORS ${KESTRAP_WINDOW_TEST_PROCESSORS}
  SOURCES ${SHELL_DIR}/tests/shell_send_host_test.cpp ${SHELL_DIR}/tests/shell_message_road_test.cpp
  LIBS app_shell_ui foundation_page_testing foundation_window_testing tracking_service)
if(TARGET app_shell_send_tests)
  # The window reads the shipped data folder and loads the spam library from
  # its program folder, as shipped.
  add_dependencies(app_shell_send_tests datas Zuzidudo)
  target_compile_definitions(app_shell_send_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_SOURCE_DIR}/sending/tests"
    SMTP_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/sending/tests/data/smtp")
endif()

# A send from the window against scripted SMTP servers on loopback.
kestrap_add_window_test(app_shell_send_window_tests
  SOURCES ${SHELL_DIR}/tests/shell_send_window_test.cpp
          ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.h ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.cpp
  LIBS Qt6::Test)
if(TARGET app_shell_send_window_tests)
  # The relay service is a Python peer (sending/tests/relay_peer.py).
  target_compile_definitions(app_shell_send_window_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_SOURCE_DIR}/sending/tests")
endif()

# A box opened from the menus while a send waits for the server, against a
# real SMTP server on loopback (sending/tests/slow_peer.py).
kestrap_add_window_test(app_shell_send_box_tests CASES_PER_ENTRY 1
  SOURCES ${SHELL_DIR}/tests/shell_send_box_test.cpp ${SHELL_DIR}/tests/window_start.h)
if(TARGET app_shell_send_box_tests)
  target_compile_definitions(app_shell_send_box_tests PRIVATE
    SMTP_TEST_PYTHON="${KESTRAP_SYSTEM_PYTHON3}"
    SMTP_TEST_SCRIPT_DIR="${CMAKE_SOURCE_DIR}/sending/tests")
endif()

# The campaign folder removed, moved or unmounted under a send from the window.
kestrap_add_window_test(app_shell_send_record_tests
  SOURCES ${SHELL_DIR}/tests/shell_send_record_test.cpp
          ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.h ${CMAKE_SOURCE_DIR}/sending/tests/smtp_test_server.cpp)
