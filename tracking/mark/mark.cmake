# Recipients chosen by tracking criteria (no Widgets) and the mark, export
# and map window.
set(MARK_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_mark STATIC ${MARK_DIR}/mark_criteria.h ${MARK_DIR}/mark_criteria.cpp)
target_include_directories(tracking_mark PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_mark PUBLIC tracking_results tracking_links datalist_engine foundation_text Qt6::Core)

kestrap_add_test(tracking_mark_tests SOURCES ${MARK_DIR}/tests/mark_criteria_test.cpp LIBS tracking_mark)
