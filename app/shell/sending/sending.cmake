# The sending stage over the open campaign: the send host, the preview and
# checks, the sending menus, the message and the tracking of the send.
set(SHELL_SENDING_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_SENDING_DIR}/send_host.h ${SHELL_SENDING_DIR}/send_host.cpp ${SHELL_SENDING_DIR}/send_host_message.cpp
  ${SHELL_SENDING_DIR}/send_host_check.cpp ${SHELL_SENDING_DIR}/send_host_menus.cpp ${SHELL_SENDING_DIR}/send_host_tracking.cpp
)
