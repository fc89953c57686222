# Message builder: one campaign message personalised for 20,000 recipients,
# and the same work by Python's email package.
kestrap_add_bench(bench_builder SOURCES bench_builder.cpp LIBS sending_builder)
target_compile_definitions(bench_builder PRIVATE KESTRAP_BENCH_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
