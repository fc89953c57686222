# The keyword dictionary and the parsed message of the spam-scoring library.
kestrap_add_bench(bench_keywords SOURCES bench_keywords.cpp LIBS zuzidudo_builtin zuzidudo_message)
