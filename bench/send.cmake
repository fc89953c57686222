# The send engine: a 20,000-recipient campaign sent in one session to a
# loopback sink, against the bare SMTP client on messages of the same size.
kestrap_add_bench(bench_send SOURCES bench_send.cpp LIBS sending_session recipients_lists)
