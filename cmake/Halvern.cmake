set(HALVERN_CMAKE_DIR ${CMAKE_CURRENT_LIST_DIR})

# Test binaries use no precompiled header: one names the folder it was built in, so a fresh
# clone in another folder would miss the compiler cache for every unit that reads it, and
# batched sources parse GoogleTest, nlohmann/json and fmt once per batch already.

# Test programs are linked as position-dependent executables. CTest starts one process
# per suite, and a sanitized position-independent test binary spends most of its start
# applying millions of relative relocations; fixed addresses need none.
#
# In the sanitizer tree, a test program's own sources leave out UBSan's null and alignment
# checks: they guard every member access and reference of the test bodies, which made
# half of each test object and a third of its compile time, while a null access still
# stops the test (ASan reports the fault) and the libraries under test keep every check.
function(halvern_test_executable target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  if(HALVERN_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=alignment,null)
  endif()
endfunction()

# GoogleTest cases that take many seconds, as "<regular expression>=<cost>" on Suite.Case,
# roughly their seconds in the sanitizer tree; any other case counts one. A suite's cost is
# the sum over its cases. CTest starts the costliest first, so on a fresh tree (every CI
# run) the long suites run beside the short ones instead of after them; once a tree has
# run its tests, CTest's measured times take over. The first matching entry gives the cost.
set(HALVERN_LONG_TEST_COSTS
  # a 400 MB store filled, thinned and vacuumed
  "^HistoryMaintenance[.]ALargeFileIsVacuumedOnlyWhenMuchOfItIsFree$=300"
  # whole engine ticks, on fixtures and on this machine
  "^(FixtureTick|RealMachineTick)[.]=60"
  # this machine's dpkg database; a real headless browser
  "^(DpkgSigningRealMachine|ChromiumBrowser)[.]=40"
  "^SystemSnapshot[.]LargeSnapshotRoundTrips$=30"
  # live children sampled and inspected, real engine objects
  "^(SamplingLive|EntityOfChildren|EngineMethodsAnalyses|EngineMethodsPoisoned|EngineMethodsProcessActions|ResourceHoldersReal|EditorContextRealMachine|EngineBridgeRealEngine)[.]=15"
  # large inputs, and deadlines and idle limits that run out in real time
  "^(HashFile[.]LimitIsFiveHundredTwelveMebibytes|Connection[.]OverlongLinesEndTheConnectionInBothModes|PersistenceScan[.]ItemCapStopsUnitsAndSkipsTheLaterSources|LogFile[.](ReloadCompactsOnlyPastAQuarterOverTheLimit|AppendPastTheThresholdCompacts)|DockerRefresh[.]FailuresKeepTheCacheAndRecordTheError|ProcessActionExecutionTest[.]TerminateIgnoredChecksTwiceThenStillVisible|DpkgVersion[.]RealCoreutils|Relay[.]IdleLimitRestartsWithEveryByteInEitherDirection|ChromiumRefresh[.]SingleExchangeErrorTexts|TarnelClient[.]EndsAtTheEndOfTheStreamAndOnOverlongLines|TestChildProgram[.]ModesStartReadyAndUnknownModesFail|PrivilegedHelperRuns[.]AHangingHelperIsKilledAtItsDeadline)$=10"
  # a real engine's history filling at a 500 ms tick, then loaded, compared and exported
  "^HistoryExportsRealEngine[.]=20"
  # the rest of what reads this machine or runs a real engine: seconds at most so far
  "RealMachine|OnThisMachine|RealEngine|Real[.]|^EngineMethodsRunning[.]=5")

# One CTest test per GoogleTest suite, named after the suite and run with
# --gtest_filter=Suite.*, listed from the binary after each link (cmake/discover_suites.cmake).
# Tests run from the component's tests/ directory so fixtures resolve as relative paths.
function(halvern_register_suites target)
  set(config ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_config.cmake)
  set(suites ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  set(costs "")
  foreach(cost IN LISTS HALVERN_LONG_TEST_COSTS)
    string(APPEND costs "  [==[${cost}]==]\n")
  endforeach()
  file(WRITE ${config}
    "set(halvern_working_directory [==[${CMAKE_CURRENT_SOURCE_DIR}/tests]==])\n"
    "set(halvern_environment [==[HALVERN_FIXTURES=${CMAKE_CURRENT_SOURCE_DIR}/tests/fixtures]==])\n"
    "set(halvern_costs\n${costs})\n")
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D BINARY=$<TARGET_FILE:${target}> -D CONFIG=${config}
            -D OUT=${suites} -P ${HALVERN_CMAKE_DIR}/discover_suites.cmake
    BYPRODUCTS ${suites}
    VERBATIM)
  file(WRITE ${include_file}
    "if(EXISTS [==[${suites}]==])\n"
    "  include([==[${suites}]==])\n"
    "else()\n"
    "  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# halvern_add_test(<target> SOURCES <files...> LIBS <targets...>)
# One GoogleTest binary per component, registered with CTest one suite per test.
function(halvern_add_test target)
  if(NOT HALVERN_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_SOURCES)
    return()  # a component whose first test is not written yet
  endif()
  add_executable(${target} ${ARG_SOURCES})
  target_link_libraries(${target} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  halvern_test_executable(${target})
  halvern_register_suites(${target})
endfunction()

# Defines NAME in TARGET as PATH relative to TARGET's own folder; tests read it back with
# halvern_platform::testing::beside_this_binary. Absolute paths in definitions would tie
# every object that expands them to one checkout's location (no cache hits in a fresh clone).
function(halvern_test_path_definition target name path)
  target_compile_definitions(${target} PRIVATE
    ${name}="$<PATH:RELATIVE_PATH,${path},$<TARGET_FILE_DIR:${target}>>")
endfunction()
