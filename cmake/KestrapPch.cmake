# Precompiled headers. Small headers are compiled once each and reused
# (REUSE_FROM) by every target of their kind:
#   - kestrap_pch_core: libraries on Qt Core (files, models, rules, protocols)
#   - kestrap_pch_ui:   libraries that link Qt Widgets (windows and controls)
#   - kestrap_pch_test_core, kestrap_pch_test_ui: the same with GoogleTest,
#     for the test programs (built at -O1, so they need headers of their own)
# A unit spends most of its time parsing Qt's and GoogleTest's headers: a
# library unit saves about a sixth, a test unit about a third to a half. The
# moc units (most are empty) go without. A target reusing a header must be
# compiled with the same options as its donor (PIC, optimisation,
# sanitizers): sanitized copies keep the plain headers. Macros a target
# defines beyond its donor's (test data folders, Qt modules) do not spoil the
# header as long as the header does not use them; GCC checks this and falls
# back to the plain headers if it does (-Winvalid-pch says so).
option(KESTRAP_PCH "Precompile the Qt and GoogleTest headers" ON)

set(_kestrap_pch_core
  <string> <string_view> <vector> <map> <memory> <functional>
  <QString> <QStringList> <QByteArray> <QFile> <QFileInfo> <QDir>
  <QDateTime> <QUrl> <QObject> <QSaveFile> <QTimer> <QCoreApplication>)
set(_kestrap_pch_ui ${_kestrap_pch_core}
  <QWidget> <QApplication> <QDialog> <QLabel> <QVBoxLayout> <QHBoxLayout>
  <QPushButton> <QLineEdit> <QMenu> <QAction> <QTabWidget> <QPainter>
  <QPointer>)
set(_kestrap_pch_test_core <gtest/gtest.h> ${_kestrap_pch_core} <QTemporaryDir>)
set(_kestrap_pch_test_ui <gtest/gtest.h> ${_kestrap_pch_ui} <QTemporaryDir>)

# Every target declared under dir, recursively.
function(_kestrap_collect_targets dir out)
  get_property(_t DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(_subs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(_s IN LISTS _subs)
    _kestrap_collect_targets(${_s} _st)
    list(APPEND _t ${_st})
  endforeach()
  set(${out} ${_t} PARENT_SCOPE)
endfunction()

# Sets out to "ui" when target links Qt Widgets (directly or through our
# libraries), "core" when it links Qt only without widgets, "" otherwise.
function(_kestrap_qt_kind target out)
  get_property(_known GLOBAL PROPERTY _kestrap_qt_kind_${target} SET)
  if(_known)
    get_property(_k GLOBAL PROPERTY _kestrap_qt_kind_${target})
    set(${out} "${_k}" PARENT_SCOPE)
    return()
  endif()
  set(_k "")
  get_target_property(_type ${target} TYPE)
  set(_libs)
  if(NOT _type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(_l ${target} LINK_LIBRARIES)
    if(_l)
      list(APPEND _libs ${_l})
    endif()
  endif()
  get_target_property(_l ${target} INTERFACE_LINK_LIBRARIES)
  if(_l)
    list(APPEND _libs ${_l})
  endif()
  foreach(_d IN LISTS _libs)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" _d "${_d}")
    if(_d MATCHES "^Qt6::(Widgets|WebEngineWidgets|PrintSupport)$")
      set(_k ui)
    elseif(_d MATCHES "^Qt6::")
      if(NOT _k)
        set(_k core)
      endif()
    elseif(TARGET ${_d} AND NOT _d MATCHES "::")
      _kestrap_qt_kind(${_d} _dk)
      if(_dk STREQUAL "ui")
        set(_k ui)
      elseif(_dk STREQUAL "core" AND NOT _k)
        set(_k core)
      endif()
    endif()
  endforeach()
  set_property(GLOBAL PROPERTY _kestrap_qt_kind_${target} "${_k}")
  set(${out} "${_k}" PARENT_SCOPE)
endfunction()

# Call once, after every folder is added.
function(kestrap_precompile_headers)
  if(NOT KESTRAP_PCH OR KESTRAP_SANITIZE)
    return()
  endif()
  set(_stub ${CMAKE_SOURCE_DIR}/cmake/pch_stub.cpp)

  add_library(kestrap_pch_core OBJECT ${_stub})
  target_link_libraries(kestrap_pch_core PRIVATE Qt6::Core)
  target_precompile_headers(kestrap_pch_core PRIVATE ${_kestrap_pch_core})

  add_library(kestrap_pch_ui OBJECT ${_stub})
  target_link_libraries(kestrap_pch_ui PRIVATE Qt6::Widgets)
  target_precompile_headers(kestrap_pch_ui PRIVATE ${_kestrap_pch_ui})

  set(_donors kestrap_pch_core kestrap_pch_ui)
  if(KESTRAP_TESTS)
    foreach(_kind core ui)
      add_library(kestrap_pch_test_${_kind} OBJECT ${_stub})
      target_precompile_headers(kestrap_pch_test_${_kind} PRIVATE ${_kestrap_pch_test_${_kind}})
      # The options kestrap_add_test gives a test program.
      target_compile_options(kestrap_pch_test_${_kind} PRIVATE $<$<CONFIG:RelWithDebInfo>:-O1>)
      target_link_libraries(kestrap_pch_test_${_kind} PRIVATE GTest::gtest)
      list(APPEND _donors kestrap_pch_test_${_kind})
    endforeach()
    target_link_libraries(kestrap_pch_test_core PRIVATE Qt6::Core)
    target_link_libraries(kestrap_pch_test_ui PRIVATE Qt6::Widgets)
  endif()
  set_target_properties(${_donors} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)

  _kestrap_collect_targets(${CMAKE_SOURCE_DIR} _targets)
  foreach(_t IN LISTS _targets)
    if(_t MATCHES "^kestrap_pch_" OR _t MATCHES "_asan$")
      continue()
    endif()
    get_target_property(_type ${_t} TYPE)
    get_target_property(_opts ${_t} COMPILE_OPTIONS)
    if("${_opts}" MATCHES "-fsanitize")
      continue()
    endif()
    set(_donor)
    if(_type STREQUAL "STATIC_LIBRARY")
      _kestrap_qt_kind(${_t} _kind)
      if(_kind)
        set(_donor kestrap_pch_${_kind})
      endif()
    elseif(_type STREQUAL "EXECUTABLE" AND KESTRAP_TESTS)
      get_target_property(_libs ${_t} LINK_LIBRARIES)
      if("GTest::gtest" IN_LIST _libs)
        _kestrap_qt_kind(${_t} _kind)
        if(_kind)
          set(_donor kestrap_pch_test_${_kind})
        endif()
      endif()
    endif()
    if(_donor)
      set_property(TARGET ${_t} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM ${_donor})
      add_dependencies(${_t} ${_donor})
      get_target_property(_src ${_t} SOURCE_DIR)
      get_target_property(_bin ${_t} BINARY_DIR)
      set_source_files_properties(${_bin}/${_t}_autogen/mocs_compilation.cpp
        DIRECTORY ${_src} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()
