set(KESTRAP_TEST_CASES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/KestrapTestCases.cmake)

# Sanitizer flags of the programs checked under AddressSanitizer and UBSan:
# every UBSan finding stops the program, so that a test fails on it.
set(KESTRAP_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
# Their settings when run: the browser engine's leaks are set aside by its
# library's name (tools/sanitizers/lsan.supp); nothing of ours is. Its sized
# deletes do not match their allocations, and AddressSanitizer cannot set that
# check aside for one library (its suppressions cover interceptors and ODR
# only), so new_delete_type_mismatch is off for the whole run.
set(KESTRAP_SANITIZE_ENV
  "ASAN_OPTIONS=new_delete_type_mismatch=0:detect_leaks=1:abort_on_error=0"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tools/sanitizers/lsan.supp:print_suppressions=0"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")

# kestrap_add_test(<name> SOURCES ... LIBS ... [GUI] [SANITIZE] [CASES_PER_ENTRY <n>]
#                  [PROCESSORS <n>])
# One test executable per area, run by CTest as one test; the test main gives
# every test its own HOME and XDG folders and the offscreen platform. SANITIZE
# links the sanitizers' run-time (link it with copies of our libraries made by
# kestrap_add_sanitized_libs, which hold the code under test).
# CASES_PER_ENTRY registers the program's cases instead, at most <n> of one
# suite to a CTest entry (cmake/KestrapTestCases.cmake), for a program whose
# cases are slow (each starts the main window and its browser engine): CTest
# then spreads them over the cores. The time limit is each entry's.
# PROCESSORS tells CTest how many processors each such entry keeps busy (a
# window case runs the browser engine's page processes beside its own), so
# that CTest starts no more of them at once than the cores can run.
function(kestrap_add_test name)
  if(NOT KESTRAP_TESTS)
    return()
  endif()
  cmake_parse_arguments(T "GUI;SANITIZE" "TIMEOUT;CASES_PER_ENTRY;PROCESSORS" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  # The tests' own sources (macro-heavy, run once) build faster at -O1; the
  # code under test keeps its libraries' optimisation.
  target_compile_options(${name} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
  if(T_SANITIZE)
    # The code under test comes from the sanitized copies of the libraries;
    # the tests' own sources only drive it, so they build as every other
    # test does (and share its precompiled headers) and only the link takes
    # the sanitizers' run-time.
    target_link_options(${name} PRIVATE ${KESTRAP_SANITIZE_FLAGS})
  endif()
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
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set(_env "QT_QPA_PLATFORM=offscreen" "QTWEBENGINE_DISABLE_SANDBOX=1" "QTWEBENGINE_CHROMIUM_FLAGS=--disable-gpu" "LC_NUMERIC=C")
  if(T_SANITIZE OR KESTRAP_SANITIZE)
    list(APPEND _env ${KESTRAP_SANITIZE_ENV})
  endif()
  if(T_CASES_PER_ENTRY)
    if(NOT T_PROCESSORS)
      set(T_PROCESSORS 1)
    endif()
    _kestrap_add_test_cases(${name} ${T_CASES_PER_ENTRY} ${T_TIMEOUT} ${T_PROCESSORS} "${_env}")
    return()
  endif()
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT} ENVIRONMENT "${_env}")
endfunction()

# The entries of a program with CASES_PER_ENTRY, made when CTest starts (the
# build does not run the program). `env` is the list of its environment.
function(_kestrap_add_test_cases name per_entry timeout processors env)
  set(_base "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  string(REPLACE ";" "]==] [==[" _env_args "${env}")
  file(GENERATE OUTPUT "${_base}_cases_include.cmake" CONTENT
"if(EXISTS [==[$<TARGET_FILE:${name}>]==])
  include([==[${KESTRAP_TEST_CASES_SCRIPT}]==])
  kestrap_register_test_cases(NAME [==[${name}]==]
    EXECUTABLE [==[$<TARGET_FILE:${name}>]==]
    LISTING [==[${_base}_cases.cmake]==]
    CASES_PER_ENTRY ${per_entry} TIMEOUT ${timeout} PROCESSORS ${processors}
    WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==]
    CMAKE [==[${CMAKE_COMMAND}]==]
    ENVIRONMENT [==[${_env_args}]==])
else()
  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])
endif()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${_base}_cases_include.cmake")
endfunction()

# kestrap_add_sanitized_libs(<lib>...)
# For each static library a copy <lib>_asan built from the same sources with
# AddressSanitizer and UBSan, so that a test of a parser sees every read it
# makes past its input. A link to another library of the list goes to that
# library's copy; anything else (Qt, PCRE2) is linked as it is. Call it in the
# folder that declares the libraries, after their last property is set. Not
# made when the whole build is sanitized.
function(kestrap_add_sanitized_libs)
  if(NOT KESTRAP_TESTS OR KESTRAP_SANITIZE)
    return()
  endif()
  foreach(_lib IN LISTS ARGN)
    get_target_property(_dir ${_lib} SOURCE_DIR)
    get_target_property(_sources ${_lib} SOURCES)
    set(_abs)
    foreach(_s IN LISTS _sources)
      if(IS_ABSOLUTE "${_s}")
        list(APPEND _abs "${_s}")
      else()
        list(APPEND _abs "${_dir}/${_s}")
      endif()
    endforeach()
    add_library(${_lib}_asan STATIC ${_abs})
    foreach(_p INCLUDE_DIRECTORIES INTERFACE_INCLUDE_DIRECTORIES COMPILE_DEFINITIONS COMPILE_OPTIONS
               LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(_v ${_lib} ${_p})
      if(NOT _v)
        continue()
      endif()
      if(_p MATCHES "LINK_LIBRARIES")
        set(_mapped)
        foreach(_d IN LISTS _v)
          if(_d IN_LIST ARGN)
            list(APPEND _mapped ${_d}_asan)
          elseif(TARGET ${_d} AND TARGET ${_d}_asan)
            list(APPEND _mapped ${_d}_asan)
          else()
            list(APPEND _mapped "${_d}")
          endif()
        endforeach()
        set(_v "${_mapped}")
      endif()
      set_property(TARGET ${_lib}_asan PROPERTY ${_p} "${_v}")
    endforeach()
    target_compile_options(${_lib}_asan PRIVATE ${KESTRAP_SANITIZE_FLAGS} -O1)
    target_link_options(${_lib}_asan INTERFACE ${KESTRAP_SANITIZE_FLAGS})
    get_target_property(_moc ${_lib} AUTOMOC)
    set_target_properties(${_lib}_asan PROPERTIES AUTOMOC "${_moc}" AUTOUIC OFF AUTORCC OFF)
  endforeach()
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
