# The tracking service's start check of its data file, on a file of
# 1,000,000 hits: alone, beside the check of the pages only, and as part of
# the service's whole start.
if(TARGET tracking_service)
  kestrap_add_bench(bench_service_check SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_service_check.cpp
    LIBS tracking_service Qt6::Sql)
  if(TARGET kestrap-tracking)
    add_dependencies(bench_service_check kestrap-tracking)
  endif()
endif()
