# Hash tables of the spam-scoring library's block library.
kestrap_add_bench(bench_hash SOURCES bench_hash.cpp LIBS zuzidudo_blocks)
# The whole verdict through the shared library's entry point.
kestrap_add_bench(bench_spam SOURCES bench_spam.cpp LIBS Zuzidudo)
target_include_directories(bench_spam PRIVATE ${CMAKE_SOURCE_DIR})
# The library loaded by file name over the measuring corpus, beside a
# reference build of it in the same run.
kestrap_add_bench(bench_spam_corpus SOURCES bench_spam_corpus.cpp LIBS ${CMAKE_DL_LIBS})
target_include_directories(bench_spam_corpus PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(bench_spam_corpus Zuzidudo)
