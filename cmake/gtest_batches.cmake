# Read by CTest before it runs the tests of a folder (a test include file
# that kv_test writes when KV_TEST_BATCHES is on): lists the tests of one
# GoogleTest binary and adds them to CTest in batches, each batch one
# process that runs its tests by --gtest_filter, named BINARY/N. The list is
# made again only when the binary is newer than it.
#
# Set by the include file: KV_BATCH_BINARY, KV_BATCH_NAME, KV_BATCH_SIZE,
# KV_BATCH_LIST (where the list is kept), KV_BATCH_DIR (the working folder),
# KV_BATCH_LABELS.
#
# A batch has 300 s (a test alone has the 120 s of scripts/test): the
# slowest batch took about 50 s on two cores of a loaded machine under
# AddressSanitizer.
set(KV_BATCH_TIMEOUT 300)

if(NOT EXISTS "${KV_BATCH_BINARY}")
  add_test("${KV_BATCH_NAME}_NOT_BUILT" "${KV_BATCH_NAME}_NOT_BUILT")
  return()
endif()
if(NOT EXISTS "${KV_BATCH_LIST}" OR "${KV_BATCH_BINARY}" IS_NEWER_THAN "${KV_BATCH_LIST}")
  execute_process(COMMAND "${KV_BATCH_BINARY}" --gtest_list_tests
                  WORKING_DIRECTORY "${KV_BATCH_DIR}" OUTPUT_VARIABLE listed
                  RESULT_VARIABLE status TIMEOUT 60)
  if(NOT status EQUAL 0)
    add_test("${KV_BATCH_NAME}_NOT_LISTED" "${KV_BATCH_NAME}_NOT_LISTED")
    return()
  endif()
  file(WRITE "${KV_BATCH_LIST}" "${listed}")
endif()
file(READ "${KV_BATCH_LIST}" listed)

# Brackets and semicolons (only in the listing's comments) would bend
# CMake's list splitting.
string(REPLACE "[" "(" listed "${listed}")
string(REPLACE "]" ")" listed "${listed}")
string(REPLACE ";" "," listed "${listed}")
string(REPLACE "\n" ";" lines "${listed}")

set(suite "")
set(filter "")
set(count 0)
set(index 0)
macro(kv_add_batch)
  if(count GREATER 0)
    math(EXPR index "${index} + 1")
    add_test("${KV_BATCH_NAME}/${index}" "${KV_BATCH_BINARY}" "--gtest_filter=${filter}")
    set_tests_properties("${KV_BATCH_NAME}/${index}" PROPERTIES
                         WORKING_DIRECTORY "${KV_BATCH_DIR}" LABELS "${KV_BATCH_LABELS}"
                         TIMEOUT ${KV_BATCH_TIMEOUT})
    set(filter "")
    set(count 0)
  endif()
endmacro()
foreach(line IN LISTS lines)
  string(REGEX REPLACE " *#.*" "" line "${line}")
  if(line MATCHES "^([^ ].*)\\.$")
    set(suite "${CMAKE_MATCH_1}")
  elseif(line MATCHES "^ +([^ ]+)$")
    set(test "${CMAKE_MATCH_1}")
    if(suite MATCHES "^DISABLED_|/DISABLED_" OR test MATCHES "^DISABLED_")
      continue()
    endif()
    if(count GREATER 0)
      string(APPEND filter ":")
    endif()
    string(APPEND filter "${suite}.${test}")
    math(EXPR count "${count} + 1")
    if(count EQUAL KV_BATCH_SIZE)
      kv_add_batch()
    endif()
  endif()
endforeach()
kv_add_batch()
