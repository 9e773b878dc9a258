# Registers one CTest test per GoogleTest suite of a test binary, run after the binary is
# linked. Every case of a suite runs in one process: a sanitized test binary spends close
# to a second starting and checking for leaks at exit, which per case would be most of the
# run. Reads:
#   BINARY   the test binary
#   CONFIG   a script setting halvern_working_directory, halvern_environment and
#            halvern_costs ("<regular expression on Suite.Case>=<seconds>" entries)
#   OUT      the file CTest includes
cmake_minimum_required(VERSION 3.25)
include(${CONFIG})

execute_process(COMMAND ${BINARY} --gtest_list_tests
  WORKING_DIRECTORY ${halvern_working_directory}
  OUTPUT_VARIABLE listing ERROR_VARIABLE listing_errors RESULT_VARIABLE status
  TIMEOUT 60)
if(NOT status EQUAL 0)
  file(REMOVE ${OUT})
  message(FATAL_ERROR "${BINARY} --gtest_list_tests failed (${status}):\n${listing}${listing_errors}")
endif()

# The listing: a suite line "Suite." (or "Prefix/Suite."), then one indented line per case;
# parameterised ones carry a trailing "# GetParam() = ..." comment.
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(suites "")
set(suite "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "[ \t]*#.*$" "" line "${line}")
  if(line MATCHES "^([^ \t]+)\\.$")
    set(suite "${CMAKE_MATCH_1}")
    list(APPEND suites "${suite}")
    set(cost_${suite} 0)
    set(cases_${suite} 0)
  elseif(line MATCHES "^[ \t]+([^ \t]+)$" AND suite)
    set(case "${CMAKE_MATCH_1}")
    # A case's estimated seconds: the first matching long-test entry, else one.
    set(seconds 1)
    foreach(entry IN LISTS halvern_costs)
      string(FIND "${entry}" "=" at REVERSE)
      string(SUBSTRING "${entry}" 0 ${at} pattern)
      math(EXPR after "${at} + 1")
      string(SUBSTRING "${entry}" ${after} -1 value)
      if("${suite}.${case}" MATCHES "${pattern}")
        set(seconds ${value})
        break()
      endif()
    endforeach()
    math(EXPR cost_${suite} "${cost_${suite}} + ${seconds}")
    math(EXPR cases_${suite} "${cases_${suite}} + 1")
  endif()
endforeach()

# A suite's time bound: ten times its estimated seconds, at least five minutes. The
# estimates are the sanitizer tree's times on a quiet machine; a loaded two-core runner
# takes several times as long, and a hang must still fail the suite (named as a timeout)
# rather than hold the whole run.
set(script "")
foreach(suite IN LISTS suites)
  if(cases_${suite} EQUAL 0)
    continue()
  endif()
  math(EXPR timeout_${suite} "${cost_${suite}} * 10")
  if(timeout_${suite} LESS 300)
    set(timeout_${suite} 300)
  endif()
  string(APPEND script
    "add_test([==[${suite}]==] [==[${BINARY}]==] [==[--gtest_filter=${suite}.*]==])\n"
    "set_tests_properties([==[${suite}]==] PROPERTIES\n"
    "  WORKING_DIRECTORY [==[${halvern_working_directory}]==]\n"
    "  ENVIRONMENT [==[${halvern_environment}]==]\n"
    # No skip pattern: a failing suite also prints "[  PASSED  ] 0 tests" when it has one
    # case, and must not read as skipped. A suite whose cases all skip reads as passed;
    # its output names them.
    "  COST ${cost_${suite}}\n"
    "  TIMEOUT ${timeout_${suite}})\n")
endforeach()
file(WRITE ${OUT} "${script}")
