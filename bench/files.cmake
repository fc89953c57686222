# List files over a million generated recipients: load with detection and
# recognition, save and reload (plain and zlib); wc -l and Python's csv module
# read the same file as references.
if(TARGET datalist_files)
  kestrap_add_bench(bench_files SOURCES bench_files.cpp LIBS datalist_files Qt6::Core)
  add_dependencies(bench_files datas)
endif()

# A recipient import through the real main window (offscreen), beside the
# engine's load of the same 200 MB file.
if(TARGET app_shell_ui)
  kestrap_add_bench(bench_window_import SOURCES bench_window_import.cpp LIBS app_shell_ui foundation_window_testing Qt6::Widgets)
  add_dependencies(bench_window_import datas Zuzidudo)
endif()

# The Tracking menu opened in the real main window on a campaign of 300,000
# hits (made by tools/make_results_campaign.py), beside the engine's load of
# its results file.
if(TARGET app_shell_ui)
  kestrap_add_bench(bench_window_tracking_menu SOURCES bench_window_tracking_menu.cpp LIBS app_shell_ui Qt6::Widgets)
  target_compile_definitions(bench_window_tracking_menu PRIVATE KESTRAP_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  add_dependencies(bench_window_tracking_menu datas Zuzidudo)
endif()
