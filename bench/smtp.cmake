# SMTP client throughput against a loopback sink.
kestrap_add_bench(bench_smtp SOURCES bench_smtp.cpp LIBS sending_smtp)
