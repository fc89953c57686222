# The recipients and filters pages: the recipient grid as the window hosts it,
# the recipient sources, the work after each load, and the blacklists.
set(SHELL_RECIPIENTS_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_RECIPIENTS_DIR}/recipients_host.h ${SHELL_RECIPIENTS_DIR}/recipients_host.cpp
  ${SHELL_RECIPIENTS_DIR}/main_blacklists.h ${SHELL_RECIPIENTS_DIR}/main_blacklists.cpp
  ${SHELL_RECIPIENTS_DIR}/main_recipients.h ${SHELL_RECIPIENTS_DIR}/main_recipients.cpp ${SHELL_RECIPIENTS_DIR}/main_recipients_page.h ${SHELL_RECIPIENTS_DIR}/main_recipients_page.cpp
  ${SHELL_RECIPIENTS_DIR}/recipient_sources_host.h ${SHELL_RECIPIENTS_DIR}/recipient_sources_host.cpp
)
