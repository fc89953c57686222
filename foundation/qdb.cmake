# Keyed-file database TQDB: reads (and rebuilds) version-1 project files.
set(QDB_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/qdb.h ${CMAKE_CURRENT_SOURCE_DIR}/qdb.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qdb_items.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qdb_format.h ${CMAKE_CURRENT_SOURCE_DIR}/qdb_format.cpp ${CMAKE_CURRENT_SOURCE_DIR}/qdb_blocks.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/qdb_filter.h ${CMAKE_CURRENT_SOURCE_DIR}/qdb_filter.cpp)
add_library(foundation_qdb STATIC ${QDB_SOURCES})
target_link_libraries(foundation_qdb PUBLIC platform Qt6::Core)
list(APPEND FOUNDATION_LIBS foundation_qdb)

kestrap_add_test(foundation_qdb_tests
  SOURCES tests/qdb_test_writer.h tests/qdb_test_bytes.h tests/qdb_test_files.h tests/qdb_format_test.cpp tests/qdb_engine_test.cpp
          tests/qdb_robustness_test.cpp tests/qdb_hand_fixture_test.cpp
  LIBS foundation_qdb)

# The robustness test again, with the database sources built under
# AddressSanitizer and UBSan. Only Qt and GoogleTest are linked, so no
# uninstrumented copy of our code takes part.
if(KESTRAP_TESTS)
  set(_qdb_sanitize -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_executable(foundation_qdb_asan_tests ${QDB_SOURCES} ${CMAKE_SOURCE_DIR}/platform/cp1252.cpp
    ${CMAKE_SOURCE_DIR}/platform/safe_file.cpp
    tests/qdb_test_writer.h tests/qdb_test_bytes.h tests/qdb_robustness_test.cpp)
  target_include_directories(foundation_qdb_asan_tests PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(foundation_qdb_asan_tests PRIVATE ${_qdb_sanitize})
  target_link_options(foundation_qdb_asan_tests PRIVATE ${_qdb_sanitize})
  target_link_libraries(foundation_qdb_asan_tests PRIVATE Qt6::Core GTest::gtest_main)
  set_target_properties(foundation_qdb_asan_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRAP_TEST_BIN_DIR})
  add_test(NAME foundation_qdb_asan_tests COMMAND foundation_qdb_asan_tests)
  set_tests_properties(foundation_qdb_asan_tests PROPERTIES TIMEOUT 600
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=0;UBSAN_OPTIONS=print_stacktrace=1")
endif()

# libFuzzer target over whole files and compressed items (clang only):
#   CC=clang CXX=clang++ cmake -DKESTRAP_FUZZ=ON ... && ninja qdb_fuzz
if(KESTRAP_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  set(_qdb_fuzz -fsanitize=fuzzer,address,undefined -fno-omit-frame-pointer)
  add_executable(qdb_fuzz fuzz/qdb_fuzz.cpp ${QDB_SOURCES} ${CMAKE_SOURCE_DIR}/platform/cp1252.cpp
    ${CMAKE_SOURCE_DIR}/platform/safe_file.cpp)
  target_include_directories(qdb_fuzz PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(qdb_fuzz PRIVATE ${_qdb_fuzz})
  target_link_options(qdb_fuzz PRIVATE ${_qdb_fuzz})
  target_link_libraries(qdb_fuzz PRIVATE Qt6::Core)
  set_target_properties(qdb_fuzz PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
endif()
