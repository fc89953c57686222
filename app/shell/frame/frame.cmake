# The main window's frame: the window and its life cycle, its pages, menus and
# tool bars, the icons, the change of interface language, the options and
# about window, and the program's outermost routine.
set(SHELL_FRAME_DIR ${CMAKE_CURRENT_LIST_DIR})

target_sources(app_shell_ui PRIVATE
  ${SHELL_FRAME_DIR}/main_form.h ${SHELL_FRAME_DIR}/main_form.cpp ${SHELL_FRAME_DIR}/main_form_frame.cpp
  ${SHELL_FRAME_DIR}/main_language.cpp
  ${SHELL_FRAME_DIR}/options_form.h ${SHELL_FRAME_DIR}/options_form.cpp
  ${SHELL_FRAME_DIR}/program.h ${SHELL_FRAME_DIR}/program.cpp
  ${SHELL_FRAME_DIR}/main_form_devtools.cpp
  ${SHELL_FRAME_DIR}/main_icons.h ${SHELL_FRAME_DIR}/main_icons.cpp
  ${SHELL_FRAME_DIR}/picture_dialog.h ${SHELL_FRAME_DIR}/picture_dialog.cpp
  ${SHELL_FRAME_DIR}/status_panel.h ${SHELL_FRAME_DIR}/status_panel.cpp
)
