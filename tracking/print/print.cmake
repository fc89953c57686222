# Statistics printing: report pages rasterised through a hidden browser page
# (printed to PDF and read back with Qt Pdf, which works without a screen)
# and laid out on A4 sheets with their footers.
find_package(Qt6 6.4 REQUIRED COMPONENTS WebEngineCore Pdf)
set(PRINT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_print STATIC ${PRINT_DIR}/stats_printer.h ${PRINT_DIR}/stats_printer.cpp)
target_include_directories(tracking_print PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_print PUBLIC tracking_links foundation_loc foundation_shell platform
  Qt6::Gui Qt6::WebEngineCore Qt6::Pdf Qt6::PrintSupport)

kestrap_add_test(tracking_print_tests GUI SOURCES ${PRINT_DIR}/tests/stats_printer_test.cpp
  LIBS tracking_print tracking_report Qt6::Widgets)
if(TARGET tracking_print_tests)
  add_dependencies(tracking_print_tests datas)
endif()
