# The tracking and results pages: the tracking service's client in the window,
# the statistics and tracking windows, and the results page's grid.
set(SHELL_TRACKING_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_TRACKING_DIR}/main_tracking.h ${SHELL_TRACKING_DIR}/main_tracking.cpp
  ${SHELL_TRACKING_DIR}/main_results_page.h ${SHELL_TRACKING_DIR}/main_results_page.cpp
  ${SHELL_TRACKING_DIR}/main_tracking_host.h ${SHELL_TRACKING_DIR}/main_tracking_host.cpp
)
