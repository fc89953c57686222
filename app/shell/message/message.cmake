# The message page: the open campaign's message in the window, its header,
# objects and attachments pages, the links tab, and the Message menu's import,
# template and link-check commands.
set(SHELL_MESSAGE_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_MESSAGE_DIR}/main_content.h ${SHELL_MESSAGE_DIR}/main_content.cpp ${SHELL_MESSAGE_DIR}/main_content_pages.cpp
  ${SHELL_MESSAGE_DIR}/main_content_commands.cpp ${SHELL_MESSAGE_DIR}/main_content_links.cpp
  ${SHELL_MESSAGE_DIR}/main_links_tab.h ${SHELL_MESSAGE_DIR}/main_links_tab.cpp
  ${SHELL_MESSAGE_DIR}/content_commands.h ${SHELL_MESSAGE_DIR}/content_commands.cpp
)
