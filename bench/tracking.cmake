# Load on the tracking service: 50 clients on loopback (a load program of its own).
kestrap_add_bench(bench_tracking SOURCES bench_tracking.cpp LIBS foundation_html Qt6::Core)
if(TARGET kestrap-tracking)
  add_dependencies(bench_tracking kestrap-tracking)
endif()
