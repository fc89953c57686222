# List files over a million generated recipients: load with detection and
# recognition, save and reload (plain and zlib); wc -l and Python's csv module
# read the same file as references.
if(TARGET datalist_files)
  kestrap_add_bench(bench_files SOURCES bench_files.cpp LIBS datalist_files Qt6::Core)
  add_dependencies(bench_files datas)
endif()
