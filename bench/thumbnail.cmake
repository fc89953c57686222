# Template thumbnails: the picture steps on a page-sized picture.
kestrap_add_bench(bench_thumbnail SOURCES bench_thumbnail.cpp LIBS content_templates)
