# The send engine: preparation, the send loop, relay mode (logic only, no Qt
# Widgets). The campaign, the blacklists and the sent marking are reached
# through TSendHost.
add_library(sending_session STATIC
  send_session.h send_session.cpp
)
target_link_libraries(sending_session PUBLIC sending_builder sending_smtp datalist_engine zuzidudo_blocks Qt6::Core)
list(APPEND SENDING_LIBS sending_session)
