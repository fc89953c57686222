# The merge of a results download of 100,000 to 800,000 hits into a campaign,
# and of 400,000 through the results window.
if(TARGET tracking_ui)
  kestrap_add_bench(bench_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_merge.cpp LIBS tracking_ui Qt6::Widgets)
endif()
