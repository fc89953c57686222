# Read by CTest, not by the build: registers the cases of one test program as
# entries of a few cases each, so that CTest spreads a long program over the
# cores. Each entry runs the program on its cases (--gtest_filter), in the
# order the program lists them; the cases of one entry come from one suite,
# so a suite's shared set-up is made once per entry.
#
# The program is asked for its cases (--gtest_list_tests) at the first CTest
# run after it was built; the entries are kept in `LISTING` until it is built
# again. A program that cannot list its cases is registered whole, so that
# running it shows why.

# kestrap_register_test_cases(NAME <name> EXECUTABLE <path> LISTING <file>
#   CASES_PER_ENTRY <n> TIMEOUT <s> PROCESSORS <n> WORKING_DIRECTORY <dir> CMAKE <cmake>
#   ENVIRONMENT <var=value>...)
# Entries are named <name>/<suite> when the suite fits in one entry; a suite
# that takes several has <name>/<suite>/<k> (k from 1), or <name>/<suite>.<case>
# for an entry of one case.
function(kestrap_register_test_cases)
  cmake_parse_arguments(A "" "NAME;EXECUTABLE;LISTING;CASES_PER_ENTRY;TIMEOUT;PROCESSORS;WORKING_DIRECTORY;CMAKE" "ENVIRONMENT" ${ARGN})
  if(NOT EXISTS "${A_LISTING}" OR NOT "${A_LISTING}" IS_NEWER_THAN "${A_EXECUTABLE}"
     OR NOT "${A_LISTING}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     OR NOT "${A_LISTING}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    _kestrap_write_test_cases()
  endif()
  include("${A_LISTING}")
endfunction()

# The properties every entry of the program shares, as CTest script text.
function(_kestrap_entry_properties out)
  # A bracket argument keeps the list whole: its ";" separate the variables.
  # A program is registered by its cases because it is slow: its entries
  # start before the quick programs (when CTest has no times of its own yet),
  # so that none of them is left to run alone at the end.
  set(${out} "PROPERTIES TIMEOUT ${A_TIMEOUT} COST 100 PROCESSORS ${A_PROCESSORS} WORKING_DIRECTORY [==[${A_WORKING_DIRECTORY}]==] ENVIRONMENT [==[${A_ENVIRONMENT}]==]" PARENT_SCOPE)
endfunction()

macro(_kestrap_write_test_cases)
  # The listing runs as the cases do: offscreen, in the tests' environment.
  execute_process(COMMAND "${A_CMAKE}" -E env ${A_ENVIRONMENT} "${A_EXECUTABLE}" --gtest_list_tests
    WORKING_DIRECTORY "${A_WORKING_DIRECTORY}"
    TIMEOUT 120
    OUTPUT_VARIABLE _out ERROR_VARIABLE _err RESULT_VARIABLE _rc)
  _kestrap_entry_properties(_props)
  set(_script "")
  if(NOT _rc STREQUAL "0")
    string(APPEND _script "add_test([==[${A_NAME}]==] [==[${A_EXECUTABLE}]==])\n"
                          "set_tests_properties([==[${A_NAME}]==] ${_props})\n")
  else()
    # "Suite." lines, each followed by its "  Case" lines; a parameterised
    # suite or case carries a "  # ..." comment after its name.
    string(REPLACE ";" "" _out "${_out}")
    string(REPLACE "\n" ";" _lines "${_out}")
    set(_suites "")
    foreach(_line IN LISTS _lines)
      string(REGEX REPLACE "  *#.*$" "" _line "${_line}")
      if(_line MATCHES "^([A-Za-z0-9_/]+)\\.$")
        set(_suite "${CMAKE_MATCH_1}")
        string(MAKE_C_IDENTIFIER "${_suite}" _key)
        list(APPEND _suites "${_suite}")
        set(_cases_${_key} "")
      elseif(_line MATCHES "^  +([A-Za-z0-9_/]+)$" AND DEFINED _suite)
        list(APPEND _cases_${_key} "${_suite}.${CMAKE_MATCH_1}")
      endif()
    endforeach()
    foreach(_suite IN LISTS _suites)
      string(MAKE_C_IDENTIFIER "${_suite}" _key)
      list(LENGTH _cases_${_key} _count)
      if(_count EQUAL 0)
        continue()
      endif()
      set(_entry 0)
      set(_filter "")
      set(_in 0)
      foreach(_case IN LISTS _cases_${_key})
        if(_filter STREQUAL "")
          set(_filter "${_case}")
        else()
          string(APPEND _filter ":${_case}")
        endif()
        math(EXPR _in "${_in} + 1")
        math(EXPR _seen "${_entry} * ${A_CASES_PER_ENTRY} + ${_in}")
        if(_in EQUAL A_CASES_PER_ENTRY OR _seen EQUAL _count)
          math(EXPR _entry "${_entry} + 1")
          if(_count LESS_EQUAL A_CASES_PER_ENTRY)
            set(_test "${A_NAME}/${_suite}")
          elseif(_in EQUAL 1)
            set(_test "${A_NAME}/${_filter}")
          else()
            set(_test "${A_NAME}/${_suite}/${_entry}")
          endif()
          string(APPEND _script "add_test([==[${_test}]==] [==[${A_EXECUTABLE}]==] [==[--gtest_filter=${_filter}]==])\n"
                                "set_tests_properties([==[${_test}]==] ${_props})\n")
          set(_filter "")
          set(_in 0)
        endif()
      endforeach()
    endforeach()
    if(_script STREQUAL "")
      message(WARNING "${A_NAME} lists no test cases")
    endif()
  endif()
  file(WRITE "${A_LISTING}" "${_script}")
endmacro()
