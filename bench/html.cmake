# Tokenizer speed over a generated page of about 1 MB.
kestrap_add_bench(bench_html SOURCES bench_html.cpp LIBS foundation_html)
