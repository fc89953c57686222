# Recipients chosen by tracking criteria (no Widgets) and the mark, export
# and map window.
set(MARK_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_mark STATIC ${MARK_DIR}/mark_criteria.h ${MARK_DIR}/mark_criteria.cpp)
target_include_directories(tracking_mark PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_mark PUBLIC tracking_results tracking_links datalist_engine foundation_text Qt6::Core)

kestrap_add_test(tracking_mark_tests SOURCES ${MARK_DIR}/tests/mark_criteria_test.cpp LIBS tracking_mark)

add_library(tracking_mark_ui STATIC ${MARK_DIR}/mark_export_form.h ${MARK_DIR}/mark_export_form.cpp)
target_link_libraries(tracking_mark_ui PUBLIC tracking_mark tracking_export tracking_ui foundation_loc_ui Qt6::Widgets)

kestrap_add_test(tracking_mark_ui_tests GUI SOURCES ${MARK_DIR}/tests/mark_export_form_test.cpp LIBS tracking_mark_ui)
if(TARGET tracking_mark_ui_tests)
  add_dependencies(tracking_mark_ui_tests datas)
endif()
