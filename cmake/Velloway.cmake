# Shared build helpers. Every area of the tree declares its targets with these so that
# compile options, precompiled headers and test registration stay the same everywhere.

add_library(velloway_options INTERFACE)
target_compile_options(velloway_options INTERFACE
  $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wno-unused-parameter>)
target_link_libraries(velloway_options INTERFACE Qt6::Core QCoro6::Core nlohmann_json::nlohmann_json)
target_include_directories(velloway_options INTERFACE
  ${CMAKE_SOURCE_DIR} ${CMAKE_SOURCE_DIR}/app ${CMAKE_BINARY_DIR}/generated)
# pkg-config adds -D_REENTRANT for avahi, mpv and friends; the shared precompiled header is
# only used by sources with the same defines, so every source gets it (a no-op in glibc).
target_compile_definitions(velloway_options INTERFACE _REENTRANT)

# velloway_pch(target): the heavy headers almost every translation unit includes. They are
# compiled once, for an empty library of their own, and every target reuses that one header
# (one compile and one file of about 180 MB instead of one per target). A target whose flags
# make the header unusable still builds: the compiler reads the plain headers instead.
set(VELLOWAY_PCH_HEADERS
  <QtCore/QObject> <QtCore/QString> <QtCore/QVariant> <QtCore/QByteArray>
  <QtCore/QDateTime> <QtCore/QTimer>
  <nlohmann/json.hpp> <QCoro/QCoroTask>
  <functional> <memory> <optional> <string> <vector>)
if(VELLOWAY_PCH)
  file(WRITE ${CMAKE_BINARY_DIR}/generated/velloway_pch_base.cpp "// Carries the shared precompiled header.\n")
  add_library(velloway_pch_base STATIC ${CMAKE_BINARY_DIR}/generated/velloway_pch_base.cpp)
  target_link_libraries(velloway_pch_base PRIVATE velloway_options)
  target_precompile_headers(velloway_pch_base PRIVATE ${VELLOWAY_PCH_HEADERS})
endif()

# The sources Qt's moc step writes for a target are usually empty: mapping the header
# would cost such a file seconds instead of a tenth of one.
function(_velloway_moc_without_pch target)
  get_target_property(_dir ${target} BINARY_DIR)
  set_source_files_properties(${_dir}/${target}_autogen/mocs_compilation.cpp TARGET_DIRECTORY ${target}
    PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
endfunction()

function(velloway_pch target)
  if(VELLOWAY_PCH)
    target_precompile_headers(${target} REUSE_FROM velloway_pch_base)
    _velloway_moc_without_pch(${target})
  endif()
endfunction()

# velloway_test_pch(target): test sources take the tests' own header (tests/CMakeLists.txt).
function(velloway_test_pch target)
  if(TARGET velloway_test_pch_base)
    target_precompile_headers(${target} REUSE_FROM velloway_test_pch_base)
    _velloway_moc_without_pch(${target})
  else()
    velloway_pch(${target})
  endif()
endfunction()

# velloway_shared_library_pch(target): libapp.so is built position-independent, so it cannot
# take the shared header above; it gets its own, with the QML engine headers that every
# compiled QML file includes (they are most of such a file's compile time).
function(velloway_shared_library_pch target)
  if(VELLOWAY_PCH)
    target_precompile_headers(${target} PRIVATE ${VELLOWAY_PCH_HEADERS}
      <QtQml/qqmlprivate.h> <QtQml/qqmlengine.h> <QtQml/qqmlcomponent.h>
      <QtQml/qqmlcontext.h> <QtQml/qjsengine.h> <QtQml/qjsvalue.h>
      <QtQml/qjsprimitivevalue.h> <QtCore/qurl.h> <QtCore/qstringlist.h>)
    _velloway_moc_without_pch(${target})
  endif()
endfunction()

# The LLVM linker links the same objects in under half the CPU time of ld.bfd; the default
# linker stays in use where the compiler does not take it.
option(VELLOWAY_LLD "Link with ld.lld when the compiler accepts it" ON)
if(VELLOWAY_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VELLOWAY_HAVE_LLD)
  if(VELLOWAY_HAVE_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()

# velloway_module(NAME SOURCES ... [LIBS ...]): one area of the app as a static library;
# libapp.so is the sum of them. Tests link the areas they need directly.
function(velloway_module name)
  cmake_parse_arguments(M "" "" "SOURCES;LIBS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_link_libraries(${name} PUBLIC velloway_options ${M_LIBS})
  velloway_pch(${name})
  set_property(GLOBAL APPEND PROPERTY VELLOWAY_APP_MODULES ${name})
endfunction()

# Under the sanitizers, tests of programs that show a Qt Quick window record whole allocation
# stacks (velloway_quick_window_tests below), and take this many times longer.
set(VELLOWAY_QUICK_WINDOW_ENV "ASAN_OPTIONS=string_append::fast_unwind_on_malloc=0")
set(VELLOWAY_QUICK_WINDOW_SLOWDOWN 5)

# velloway_keeps_libraries_loaded(target): in the sanitizer build, a program that draws with
# OpenGL under Xvfb unloads no library before it ends (cmake/keep_libraries_loaded.cpp says
# why).
function(velloway_keeps_libraries_loaded target)
  if(VELLOWAY_SANITIZE)
    target_sources(${target} PRIVATE ${CMAKE_SOURCE_DIR}/cmake/keep_libraries_loaded.cpp)
  endif()
endfunction()

# velloway_gtest(NAME LABEL area SOURCES ... [LIBS ...] [FIXTURES ...] [NETNS] [QUICK_WINDOW]
#                [TIMEOUT s] [LOCK name])
# Builds a GoogleTest executable with the shared Qt main and registers each test case
# with CTest under the area label. FIXTURES names CTest fixtures the tests require
# (cups, avahi). NETNS: the binary re-executes itself inside the test network namespace
# (see tests/support/test_main.cpp), for tests that talk to avahi or mDNS peers.
# QUICK_WINDOW: the tests run a station that shows its window (see
# velloway_quick_window_tests). LOCK: no two of the tests run at the same time (they take
# something only one can hold, such as the station's fixed web ports in the namespace).
function(velloway_gtest name)
  cmake_parse_arguments(T "NETNS;QUICK_WINDOW" "LABEL;TIMEOUT;LOCK" "SOURCES;LIBS;FIXTURES" ${ARGN})
  if(NOT T_LABEL)
    message(FATAL_ERROR "velloway_gtest(${name}) needs a LABEL")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 120)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE velloway_test_main ${T_LIBS})
  velloway_test_pch(${name})
  if(T_NETNS)
    target_compile_definitions(${name} PRIVATE VELLOWAY_TEST_NETNS=1)
    list(APPEND T_FIXTURES avahi)
  endif()
  set(_props LABELS "${T_LABEL}")
  if(T_QUICK_WINDOW AND VELLOWAY_SANITIZE)
    # As velloway_quick_window_tests (below) does for tests registered by name.
    math(EXPR T_TIMEOUT "${T_TIMEOUT} * ${VELLOWAY_QUICK_WINDOW_SLOWDOWN}")
    list(APPEND _props ENVIRONMENT_MODIFICATION "${VELLOWAY_QUICK_WINDOW_ENV}")
  endif()
  list(APPEND _props TIMEOUT ${T_TIMEOUT})
  if(T_LOCK)
    list(APPEND _props RESOURCE_LOCK ${T_LOCK})
  endif()
  if(T_FIXTURES)
    list(REMOVE_DUPLICATES T_FIXTURES)
    list(APPEND _props FIXTURES_REQUIRED "${T_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 30
    TEST_PREFIX "${T_LABEL}."
    PROPERTIES ${_props})
endfunction()

# velloway_screenshots(TARGET TEST name LABEL area SOURCES ... [LIBS ...] [TIMEOUT s]
#                      [WRAPPER command ...] [FIXTURES ...])
# A screenshot program over the shared tour (tests/support/screenshot_tour.h), built into
# bin/ and run by CTest under Xvfb with the xcb platform (the offscreen platform does not
# draw all of Material); it writes its pictures below build/screenshots/. WRAPPER runs the
# whole command through another first (the test network namespace).
function(velloway_screenshots target)
  cmake_parse_arguments(S "" "TEST;LABEL;TIMEOUT" "SOURCES;LIBS;WRAPPER;FIXTURES" ${ARGN})
  if(NOT S_TEST OR NOT S_LABEL)
    message(FATAL_ERROR "velloway_screenshots(${target}) needs a TEST and a LABEL")
  endif()
  if(NOT S_TIMEOUT)
    set(S_TIMEOUT 180)
  endif()
  add_executable(${target} ${S_SOURCES})
  target_link_libraries(${target} PRIVATE velloway_options app Qt6::Gui Qt6::Quick Qt6::QuickControls2
    Qt6::Network QCoro6::Core ${S_LIBS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_compile_definitions(${target} PRIVATE VELLOWAY_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_test(NAME ${S_TEST}
    COMMAND ${S_WRAPPER} xvfb-run -a -s "-screen 0 1920x1080x24" $<TARGET_FILE:${target}>
            ${CMAKE_BINARY_DIR}/screenshots)
  set(_props LABELS "${S_LABEL}" TIMEOUT ${S_TIMEOUT} ENVIRONMENT QT_QPA_PLATFORM=xcb)
  if(S_FIXTURES)
    list(APPEND _props FIXTURES_REQUIRED "${S_FIXTURES}")
  endif()
  set_tests_properties(${S_TEST} PROPERTIES ${_props})
  if(VELLOWAY_SANITIZE)
    # The pictures are drawn with OpenGL as in the normal build (the kiosk's video needs
    # it), with no library unloaded before exit. These keep the fast unwinder: LLVM's JIT
    # allocates while it holds the unwinder's own lock, and the slow unwinder of
    # velloway_quick_window_tests would wait for that lock for ever. Their limits grow as
    # those tests' do.
    velloway_keeps_libraries_loaded(${target})
    math(EXPR S_TIMEOUT "${S_TIMEOUT} * ${VELLOWAY_QUICK_WINDOW_SLOWDOWN}")
    set_property(TEST ${S_TEST} PROPERTY TIMEOUT ${S_TIMEOUT})
  endif()
endfunction()

# velloway_quick_window_tests(test ...): under the sanitizers, tests whose programs show a Qt
# Quick window record whole allocation stacks, so that the suppressions of Qt Quick's own
# leak at exit (scripts/lsan-suppressions.txt) can name it; that is slower, and their time
# limits grow with it.
function(velloway_quick_window_tests)
  if(NOT VELLOWAY_SANITIZE)
    return()
  endif()
  foreach(_test IN LISTS ARGN)
    set_property(TEST ${_test} APPEND PROPERTY ENVIRONMENT_MODIFICATION "${VELLOWAY_QUICK_WINDOW_ENV}")
    get_property(_limit TEST ${_test} PROPERTY TIMEOUT)
    if(_limit)
      math(EXPR _limit "${_limit} * ${VELLOWAY_QUICK_WINDOW_SLOWDOWN}")
      set_property(TEST ${_test} PROPERTY TIMEOUT ${_limit})
    endif()
  endforeach()
endfunction()
