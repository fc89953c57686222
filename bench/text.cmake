kestrap_add_bench(bench_text SOURCES bench_text.cpp LIBS foundation_text)
