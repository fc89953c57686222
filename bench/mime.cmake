# MIME parsing and the body walkers of the spam-scoring library over a real
# mail corpus
# (KESTRAP_MIME_CORPUS: a folder of raw messages).
if(TARGET zuzidudo_mime)
  kestrap_add_bench(bench_mime SOURCES bench_mime.cpp LIBS zuzidudo_mime zuzidudo_html)
endif()
