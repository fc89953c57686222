# List files, format detection, content recognition, dictionaries and column
# actions (no Qt Widgets).
if(TARGET datalist_engine)
  add_library(datalist_files STATIC
    list_file.h list_file.cpp
    data_format.h data_format.cpp
    content_kinds.h content_kinds.cpp
    dico.h dico.cpp
    text_encoding.h text_encoding.cpp
    column_actions.h column_actions.cpp
  )
  target_link_libraries(datalist_files PUBLIC datalist_engine foundation ZLIB::ZLIB Qt6::Core)
  list(APPEND DATALIST_LIBS datalist_files)

  kestrap_add_test(datalist_files_tests
    SOURCES
      tests/files_list_file_test.cpp
      tests/files_detect_test.cpp
      tests/files_recognise_test.cpp
      tests/files_dico_test.cpp
      tests/files_column_actions_test.cpp
      tests/files_exports_test.cpp
      tests/files_view_test.cpp
    LIBS datalist_files)
  if(TARGET datalist_files_tests)
    # Python's csv module reads the exports as the reference.
    target_compile_definitions(datalist_files_tests PRIVATE KESTRAP_PYTHON="${Python3_EXECUTABLE}")
  endif()
endif()
