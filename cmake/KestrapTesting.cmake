# kestrap_add_test(<name> SOURCES ... LIBS ... [GUI])
# One test executable per area, run by CTest as one test; the test main gives
# every test its own HOME and XDG folders and the offscreen platform.
function(kestrap_add_test name)
  if(NOT KESTRAP_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KESTRAP_TEST_BIN_DIR})
  if(T_GUI)
    target_link_libraries(${name} PRIVATE kestrap_testmain_gui)
  else()
    target_link_libraries(${name} PRIVATE kestrap_testmain)
  endif()
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE
    KESTRAP_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    KESTRAP_TEST_DATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
    KESTRAP_BIN_DIR="${KESTRAP_BIN_DIR}")
  add_test(NAME ${name} COMMAND ${name})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;QTWEBENGINE_DISABLE_SANDBOX=1;QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu;LC_NUMERIC=C")
endfunction()

# Includes every *.cmake fragment of the calling folder, in name order. Each
# area of a subsystem keeps its targets in a fragment of its own.
macro(kestrap_include_fragments)
  file(GLOB _frags CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  list(SORT _frags)
  foreach(_f IN LISTS _frags)
    include(${_f})
  endforeach()
endmacro()
