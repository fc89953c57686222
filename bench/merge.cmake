# The merge of a results download of 100,000 to 800,000 hits into a campaign,
# and of 400,000 through the results window.
if(TARGET tracking_ui)
  kestrap_add_bench(bench_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_merge.cpp LIBS tracking_ui Qt6::Widgets)
endif()

# A download of 400,000 hits merged in the real main window (offscreen), into a
# campaign made by tools/make_results_campaign.py.
if(TARGET app_shell_ui)
  kestrap_add_bench(bench_window_merge SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_window_merge.cpp LIBS app_shell_ui Qt6::Widgets)
  target_compile_definitions(bench_window_merge PRIVATE KESTRAP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_window_merge datas Zuzidudo)
endif()
