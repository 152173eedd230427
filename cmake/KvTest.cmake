# kv_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>] [ENVIRONMENT <k=v...>]
#             [SHARDS <n>] [PCH <headers...> | NO_PCH])
# Label `threads` for tests of threaded code (also run under ThreadSanitizer),
# `long` for tests that the default test command skips.
# One GoogleTest executable. By default every test case becomes its own CTest
# test. With SHARDS, the executable runs as n CTest tests, each one process
# over a slice of its cases (GoogleTest's sharding): for Qt programs, whose
# start-up costs more than most of their cases.
# The test code reuses the headers precompiled for all tests (kv_test_pch,
# tests/CMakeLists.txt), which need the same compile options: a test with
# others (Qt's, or KV_TEST_OPT cleared) precompiles its own, GoogleTest's and
# the standard ones with the headers named by PCH, or none with NO_PCH (for a
# single unit that gains nothing).
function(kv_add_test name)
  cmake_parse_arguments(ARG "NO_PCH" "SHARDS" "SOURCES;LIBS;LABELS;ENVIRONMENT;PCH" ${ARGN})
  # The ThreadSanitizer tree holds only the tests labelled `threads`.
  if(KV_TSAN_TREE AND NOT "threads" IN_LIST ARG_LABELS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  # The code under test keeps its tree's optimisation; the test code itself
  # builds at KV_TEST_OPT (set in tests/CMakeLists.txt, cleared where a test's
  # own computations are heavy).
  if(KV_TEST_OPT)
    target_compile_options(${name} PRIVATE ${KV_TEST_OPT})
  endif()
  if(ARG_NO_PCH)
  elseif(ARG_PCH OR NOT KV_TEST_OPT)
    target_precompile_headers(${name} PRIVATE <gtest/gtest.h> ${KV_STD_PCH} ${ARG_PCH})
  else()
    target_precompile_headers(${name} REUSE_FROM kv_test_pch)
  endif()
  set(props "")
  if(ARG_LABELS)
    list(APPEND props LABELS "${ARG_LABELS}")
  endif()
  if(NOT ARG_SHARDS)
    if(ARG_ENVIRONMENT)
      list(APPEND props ENVIRONMENT "${ARG_ENVIRONMENT}")
    endif()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
    return()
  endif()
  math(EXPR last "${ARG_SHARDS} - 1")
  foreach(i RANGE ${last})
    set(test "${name}.shard${i}")
    add_test(NAME ${test} COMMAND ${name})
    set_tests_properties(${test} PROPERTIES ${props} ENVIRONMENT
      "${ARG_ENVIRONMENT};GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${i}")
  endforeach()
endfunction()
