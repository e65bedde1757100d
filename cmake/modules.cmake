# Helpers that keep every folder's CMakeLists.txt to a few lines.

set(KV_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)

# kv_library(NAME SOURCES ... [DEPS ...] [TESTS ...] [TEST_DEPS ...] [LABELS ...])
# A static library whose headers are included from the project root
# ("platform/text/codepage.h"), with an optional test binary beside it.
function(kv_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;TESTS;TEST_DEPS;LABELS" ${ARGN})
  add_library(${name} STATIC ${A_SOURCES})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KV_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PUBLIC ${A_DEPS})
  if(A_TESTS)
    kv_test(${name}_tests SOURCES ${A_TESTS} DEPS ${name} ${A_TEST_DEPS} LABELS ${A_LABELS})
  endif()
endfunction()

# Libraries and test binaries are compiled in batches of eight sources (a
# unity build): the headers, the inline code and the templates that the
# sources of a target share are compiled once per batch instead of once per
# source, which takes a third off a library's compile time and half off a
# test binary's. So the sources of one target must not define the same name
# twice at namespace scope, anonymous namespaces included, nor name
# `testing::` where a `testing` namespace of the project would be found
# first (write `::testing::`). scripts/test builds this way in both modes; a
# build folder of one's own may turn it off (-DKV_UNITY=OFF) to rebuild just
# the one source edited.
option(KV_UNITY "Compile the sources of each library and test binary in batches" ON)
# The sanitizer builds (CI) compile test sources without optimisation: the
# code under test, the libraries, keeps the build's -O1, while a test source,
# mostly expanded assertions, compiles in two thirds of the time. Test
# sources also leave out UndefinedBehaviorSanitizer, whose checks of the
# expanded assertions doubled their compile time: the libraries keep it,
# and AddressSanitizer (or ThreadSanitizer) stays on everywhere.
# Every test source is compiled with -pthread, as the libraries that bring it
# in (glib's flags) have their tests' sources compiled: the one precompiled
# test header fits them all only so (a header made without it is refused
# where _REENTRANT is defined).
set(KV_TEST_OPTIONS -pthread)
if(KV_SANITIZE)
  list(APPEND KV_TEST_OPTIONS -O0)
  if(KV_SANITIZE MATCHES "undefined")
    list(APPEND KV_TEST_OPTIONS -fno-sanitize=undefined)
  endif()
endif()

# The test framework's headers cost about two seconds in every test source;
# they are precompiled once and shared by every test binary.
add_library(kv_test_pch OBJECT ${CMAKE_CURRENT_LIST_DIR}/test_pch.cpp)
target_compile_options(kv_test_pch PRIVATE ${KV_WARNINGS} ${KV_TEST_OPTIONS})
target_link_libraries(kv_test_pch PRIVATE GTest::gmock GTest::gtest)
target_precompile_headers(kv_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)

function(kv_use_test_pch target)
  target_precompile_headers(${target} REUSE_FROM kv_test_pch)
endfunction()

# Every process a test starts costs a sanitizer build a fraction of a
# second before and after the test (the runtime's start, the leak check at
# the end): over two thousand tests, minutes of CPU. With KV_TEST_BATCHES
# (scripts/test turns it on in its sanitizer builds) CTest runs the tests of
# a unit-test binary in batches of KV_TEST_BATCH_SIZE, one process each,
# named BINARY/N (cmake/gtest_batches.cmake); the end-to-end tests of tests/,
# slow and few, stay one process each. Without it every TEST is its own
# CTest test, for `ctest -R`.
option(KV_TEST_BATCHES "CTest runs unit tests in batches, one process each" OFF)
set(KV_TEST_BATCH_SIZE 16 CACHE STRING "Tests of one batch (KV_TEST_BATCHES)")

# kv_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [PROPERTIES KEY VALUE ...])
# A GoogleTest binary; every TEST becomes its own CTest entry, with the
# CTest PROPERTIES given (in batches, a binary's tests run one after another
# anyway).
# The label "threads" marks the tests that also run under ThreadSanitizer;
# the target "thread_tests" builds just those binaries.
function(kv_test name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;LABELS;PROPERTIES" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS} ${KV_TEST_OPTIONS})
  target_link_libraries(${name} PRIVATE ${A_DEPS} GTest::gmock GTest::gtest_main Threads::Threads)
  # Every test runs as a process of its own: a position-dependent binary
  # starts a quarter faster (no relocation of its large instrumented image).
  target_link_options(${name} PRIVATE -no-pie)
  kv_use_test_pch(${name})
  set_target_properties(${name} PROPERTIES UNITY_BUILD ${KV_UNITY} UNITY_BUILD_BATCH_SIZE 8)
  set(props)
  if(A_LABELS)
    set(props PROPERTIES LABELS "${A_LABELS}")
    if("threads" IN_LIST A_LABELS)
      set_property(GLOBAL APPEND PROPERTY KV_THREAD_TESTS ${name})
    endif()
  endif()
  if(A_PROPERTIES)
    if(NOT props)
      set(props PROPERTIES)
    endif()
    list(APPEND props ${A_PROPERTIES})
  endif()
  # Tests run from the build folder: with ccache's base folder the compiler
  # sees source paths relative to it, and so does __FILE__, which tests use to
  # find their testdata.
  if(KV_TEST_BATCHES AND NOT CMAKE_CURRENT_SOURCE_DIR STREQUAL "${PROJECT_SOURCE_DIR}/tests")
    set(include ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches_include.cmake)
    file(GENERATE OUTPUT ${include} CONTENT
"set(KV_BATCH_BINARY [==[$<TARGET_FILE:${name}>]==])
set(KV_BATCH_NAME [==[${name}]==])
set(KV_BATCH_SIZE ${KV_TEST_BATCH_SIZE})
set(KV_BATCH_LIST [==[${CMAKE_CURRENT_BINARY_DIR}/${name}_tests.txt]==])
set(KV_BATCH_DIR [==[${CMAKE_BINARY_DIR}]==])
set(KV_BATCH_LABELS [==[${A_LABELS}]==])
include([==[${PROJECT_SOURCE_DIR}/cmake/gtest_batches.cmake]==])
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 30
                         WORKING_DIRECTORY ${CMAKE_BINARY_DIR} ${props})
  endif()
endfunction()

# kv_folder_library(NAME [DEPS ...] [TEST_DEPS ...] [LABELS ...])
# For the subsystem folders that grow file by file: every *.cpp of the folder
# is a source, every *_test.cpp a test. The *_threads_test.cpp files form a
# second test binary, NAME_threads_tests, labelled "threads" (so they also run
# under ThreadSanitizer) whatever LABELS says.
function(kv_folder_library name)
  cmake_parse_arguments(A "" "" "DEPS;TEST_DEPS;LABELS" ${ARGN})
  file(GLOB all CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  file(GLOB threaded CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_threads_test.cpp)
  set(sources ${all})
  if(tests)
    list(REMOVE_ITEM sources ${tests})
  endif()
  if(threaded)
    list(REMOVE_ITEM tests ${threaded})
  endif()
  if(NOT sources)
    return()
  endif()
  kv_library(${name} SOURCES ${sources} DEPS ${A_DEPS} TESTS ${tests} TEST_DEPS ${A_TEST_DEPS}
             LABELS ${A_LABELS})
  if(threaded)
    kv_test(${name}_threads_tests SOURCES ${threaded} DEPS ${name} ${A_TEST_DEPS} LABELS threads)
  endif()
endfunction()
