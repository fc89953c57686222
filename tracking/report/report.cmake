# The report generator: counting, the template engine, the pages and the
# charts (QPainter, no Widgets); its progress window in tracking_report_ui.
set(REPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_report STATIC
  ${REPORT_DIR}/tracking_report.h ${REPORT_DIR}/tracking_report.cpp
  ${REPORT_DIR}/report_charts.h ${REPORT_DIR}/report_charts.cpp
)
target_include_directories(tracking_report PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_report PUBLIC tracking_results foundation_html foundation_loc foundation_text platform
  Qt6::Core Qt6::Gui)

kestrap_add_test(tracking_report_tests GUI
  SOURCES ${REPORT_DIR}/tests/report_counting_test.cpp ${REPORT_DIR}/tests/report_template_test.cpp
          ${REPORT_DIR}/tests/report_charts_test.cpp
  LIBS tracking_report)
if(TARGET tracking_report_tests)
  add_dependencies(tracking_report_tests datas)
endif()

# The progress window and the statistics tab.
add_library(tracking_report_ui STATIC
  ${REPORT_DIR}/reporting_form.h ${REPORT_DIR}/reporting_form.cpp
  ${REPORT_DIR}/stats_view.h ${REPORT_DIR}/stats_view.cpp
)
target_link_libraries(tracking_report_ui PUBLIC tracking_report tracking_print tracking_results foundation_loc_ui
  foundation_page_ui
  Qt6::Widgets Qt6::WebEngineWidgets Qt6::PrintSupport)

if(KESTRAP_TESTS)
  find_package(Qt6 REQUIRED COMPONENTS Test)
endif()
kestrap_add_test(tracking_report_ui_tests GUI SOURCES ${REPORT_DIR}/tests/stats_view_test.cpp
  LIBS tracking_report_ui foundation_page_testing Qt6::Test)
if(TARGET tracking_report_ui_tests)
  add_dependencies(tracking_report_ui_tests datas)
endif()
