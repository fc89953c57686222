# The legend tool window of the results page.
set(LEGEND_DIR ${CMAKE_CURRENT_LIST_DIR})
add_library(tracking_legend_ui STATIC ${LEGEND_DIR}/legend_form.h ${LEGEND_DIR}/legend_form.cpp)
target_include_directories(tracking_legend_ui PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tracking_legend_ui PUBLIC foundation_loc_ui Qt6::Widgets)
