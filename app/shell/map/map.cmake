# The map page: the map of France in the recipients and results pages' tabs.
set(SHELL_MAP_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_MAP_DIR}/map_host.h ${SHELL_MAP_DIR}/map_host.cpp ${SHELL_MAP_DIR}/map_host_grid.cpp
)
