# The data-list engine over a million generated recipients, with GNU sort on
# the e-mail column as the reference.
if(TARGET datalist_engine)
  kestrap_add_bench(bench_datalist SOURCES bench_datalist.cpp LIBS datalist_engine Qt6::Core)
endif()
