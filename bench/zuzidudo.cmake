# Hash tables of the spam-scoring library's block library.
kestrap_add_bench(bench_hash SOURCES bench_hash.cpp LIBS zuzidudo_blocks)
