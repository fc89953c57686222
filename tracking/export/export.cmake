# The export engine and its text, CSV and database plug-ins (no Widgets).
set(EXPORT_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_export STATIC
  ${EXPORT_DIR}/export_engine.h ${EXPORT_DIR}/export_engine.cpp
  ${EXPORT_DIR}/export_text.h ${EXPORT_DIR}/export_text.cpp
  ${EXPORT_DIR}/export_database.h ${EXPORT_DIR}/export_database.cpp
)
target_include_directories(tracking_export PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_export PUBLIC datalist_engine foundation_loc foundation_text platform Qt6::Core Qt6::Sql)

kestrap_add_test(tracking_export_tests
  SOURCES ${EXPORT_DIR}/tests/export_engine_test.cpp ${EXPORT_DIR}/tests/export_plugins_test.cpp
  LIBS tracking_export)
